/*
 * Plays the presence side of the service over real WebSockets and keeps in memory who sits in
 * which room of each workspace. handleUpgrade() passes an accepted HTTP upgrade to the WebSocket
 * server, accept() wires up the new socket, and receive() records each frame before acting on its
 * event name. An "auth" frame has to succeed before "enter", "leave" or "chat:typing" take effect.
 * Room changes end in a snapshot to the workspace's authenticated connections, and closed() takes
 * a departed connection's user out of the rooms again.
 */
#include "fakeservice/FakePresenceServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

namespace {

// Lies in the range 4000 to 4999, which the WebSocket protocol leaves to applications.
constexpr int kTokenRejected = 4001;

bool isPresencePath(const QByteArray &request)
{
    // The target is the second word of the request line, compared without its query: "GET
    // /x/ws/presence?v=1 HTTP/1.1" is matched as "/x/ws/presence". A line without a second word
    // gives an empty target and does not match.
    const QList<QByteArray> requestLine = request.left(request.indexOf('\n')).trimmed().split(' ');
    const QByteArray target = requestLine.value(1);
    return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')).endsWith("/ws/presence");
}

// The connection stays open, as a server may keep it alive after an answer:
// the client must give up on the handshake by itself.
void refuseUpgrade(QTcpSocket *socket, const QByteArray &status)
{
    socket->readAll();
    // With the connection left open, the zero Content-Length is what tells the client that the
    // answer is complete.
    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\n\r\n");
}

} // namespace

FakePresenceServer::FakePresenceServer(QObject *parent)
    : QObject(parent)
    , acceptsToken([](const QString &token) { return !token.isEmpty(); })
    , userOfToken([](const QString &token) { return token; })
    , m_server(QStringLiteral("fake presence"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QWebSocketServer::newConnection, this, &FakePresenceServer::accept);
}

void FakePresenceServer::handleUpgrade(QTcpSocket *socket)
{
    // Peeking leaves the request in the socket, because handleConnection() below must read it
    // itself to perform the handshake. The order of the checks matters too: a wrong path gets its
    // 404 even when upgrades go unanswered, and silence takes precedence over the 503.
    if (!isPresencePath(socket->peek(socket->bytesAvailable()))) {
        refuseUpgrade(socket, "404 Not Found");
        return;
    }
    if (!answersUpgrades) {
        socket->readAll();
        return;
    }
    if (!acceptsUpgrades) {
        refuseUpgrade(socket, "503 Service Unavailable");
        return;
    }
    m_server.handleConnection(socket);
}

void FakePresenceServer::refuseNextAuth(int closeCode, int times)
{
    // New codes queue behind those still pending: (4001, 2) followed by (kDrop, 1) leaves 4001,
    // 4001, 0.
    m_refusals.insert(m_refusals.end(), times, closeCode);
}

void FakePresenceServer::setPerson(const QString &userId, const QJsonObject &person)
{
    m_people.insert(userId, person);
}

void FakePresenceServer::broadcast(const QString &workspaceId, const QString &event, const QJsonValue &data)
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->authenticated && it->workspaceId == workspaceId) {
            sendEvent(it.key(), event, data);
        }
    }
}

void FakePresenceServer::sendRaw(const QByteArray &bytes, bool binary)
{
    for (QWebSocket *socket : m_connections.keys()) {
        if (binary) {
            socket->sendBinaryMessage(bytes);
        } else {
            socket->sendTextMessage(QString::fromUtf8(bytes));
        }
    }
}

void FakePresenceServer::closeAll(int closeCode)
{
    // keys() is a copy, so the loop is not disturbed when closing a socket leads to closed(),
    // which removes its entry from m_connections.
    for (QWebSocket *socket : m_connections.keys()) {
        close(socket, closeCode);
    }
}

QList<FakePresenceFrame> FakePresenceServer::framesNamed(const QString &event) const
{
    QList<FakePresenceFrame> named;
    for (const FakePresenceFrame &frame : m_frames) {
        if (frame.event == event) {
            named.append(frame);
        }
    }
    return named;
}

void FakePresenceServer::accept()
{
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        // Ownership moves from m_server to this object; closed() deletes the socket earlier when
        // its connection ends.
        socket->setParent(this);
        // The number comes from a running count that does not go down, so recorded frames still
        // identify their connection after it has closed.
        m_connections.insert(socket, Connection {m_connectionCount++, false, false, {}, {}});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { receive(socket, text.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket](const QByteArray &bytes) { receive(socket, bytes); });
        connect(socket, &QWebSocket::aboutToClose, this, [this, socket] {
            // Without this check, operator[] would insert a blank entry for a socket that closed()
            // has already removed.
            if (m_connections.contains(socket)) {
                m_connections[socket].closeFrameReceived = true;
            }
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { closed(socket); });
    }
}

void FakePresenceServer::receive(QWebSocket *socket, const QByteArray &bytes)
{
    auto connection = m_connections.find(socket);
    if (connection == m_connections.end()) {
        return;
    }
    // Bytes that are not a JSON object give an empty one. Such a frame is still recorded, with an
    // empty event, and matches no branch below.
    const QJsonObject frame = QJsonDocument::fromJson(bytes).object();
    const QString event = frame.value(QStringLiteral("event")).toString();
    const QJsonObject data = frame.value(QStringLiteral("data")).toObject();
    // Recorded before the event is handled, so the flag shows the state on arrival: a first "auth"
    // frame is listed as not authenticated, an "enter" after its success as authenticated.
    m_frames.append({connection->number, event, data, connection->authenticated});
    const QString roomId = data.value(QStringLiteral("roomId")).toString();
    if (event == QLatin1String("auth") && !connection->authenticated) {
        authenticate(socket, *connection, data);
    } else if (event == QLatin1String("enter") && connection->authenticated) {
        enter(*connection, roomId);
    } else if (event == QLatin1String("leave") && connection->authenticated) {
        leave(*connection, roomId);
    } else if (event == QLatin1String("chat:typing") && connection->authenticated) {
        relayTyping(socket, *connection, roomId);
    }
}

void FakePresenceServer::authenticate(QWebSocket *socket, Connection &connection, const QJsonObject &data)
{
    if (!m_refusals.empty()) {
        const int closeCode = m_refusals.front();
        m_refusals.pop_front();
        // Closing can remove the map entry that `connection` refers to, so nothing may use it
        // after this call.
        close(socket, closeCode);
        return;
    }
    const QString token = data.value(QStringLiteral("accessToken")).toString();
    if (!acceptsToken(token)) {
        close(socket, kTokenRejected);
        return;
    }
    // Set even when the snapshot is withheld, so broadcast() reaches this connection from here on.
    connection.authenticated = true;
    connection.workspaceId = data.value(QStringLiteral("workspaceId")).toString();
    connection.userId = userOfToken(token);
    if (!sendsSnapshotOnAuth) {
        return;
    }
    sendEvent(socket, QStringLiteral("presence"), snapshot(connection.workspaceId));
    // Calling an empty std::function throws, so an unset lockedRoomsOf counts as no locked rooms.
    const QStringList locked = lockedRoomsOf ? lockedRoomsOf(connection.workspaceId) : QStringList();
    for (const QString &roomId : locked) {
        sendEvent(socket, QStringLiteral("room:lock"),
                  QJsonObject {{QStringLiteral("roomId"), roomId}, {QStringLiteral("locked"), true}});
    }
}

void FakePresenceServer::seat(const QString &workspaceId, const QString &roomId, const QString &userId)
{
    // Removing first keeps a user in at most one room of the workspace and prevents duplicates
    // when the same room is taken again. enter() relies on the same order.
    removeFromRooms(workspaceId, userId);
    m_occupancy[workspaceId][roomId].append(userId);
    broadcastSnapshot(workspaceId);
}

void FakePresenceServer::enter(const Connection &connection, const QString &roomId)
{
    removeFromRooms(connection.workspaceId, connection.userId);
    m_occupancy[connection.workspaceId][roomId].append(connection.userId);
    broadcastSnapshot(connection.workspaceId);
}

void FakePresenceServer::leave(const Connection &connection, const QString &roomId)
{
    QMap<QString, QStringList> &rooms = m_occupancy[connection.workspaceId];
    // operator[] creates an entry for an unknown room, which the check below drops again. Leaving
    // a room nobody is in thus changes nothing, though the snapshot is still sent.
    rooms[roomId].removeAll(connection.userId);
    if (rooms.value(roomId).isEmpty()) {
        rooms.remove(roomId);
    }
    broadcastSnapshot(connection.workspaceId);
}

// Everyone else in the workspace learns who types, by name when known.
void FakePresenceServer::relayTyping(QWebSocket *typist, const Connection &connection, const QString &roomId)
{
    // Someone without a stored person, or whose name is not a string, is shown by user id.
    const QString name = m_people.value(connection.userId).value(QStringLiteral("name")).toString(connection.userId);
    const QJsonObject typing {{QStringLiteral("roomId"), roomId},
                              {QStringLiteral("userId"), connection.userId},
                              {QStringLiteral("name"), name}};
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // The typist is left out by socket, not by user id, so another connection of the same user
        // does get the event.
        if (it.key() != typist && it->authenticated && it->workspaceId == connection.workspaceId) {
            sendEvent(it.key(), QStringLiteral("chat:typing"), typing);
        }
    }
}

void FakePresenceServer::closed(QWebSocket *socket)
{
    // Taken out of the map first, so the snapshot broadcast below no longer goes to this socket.
    const Connection connection = m_connections.take(socket);
    // This runs inside the socket's own signal, so deletion has to wait for the event loop.
    socket->deleteLater();
    if (connection.closeFrameReceived) {
        m_clientCloseCodes.append(static_cast<int>(socket->closeCode()));
    }
    if (connection.authenticated) {
        removeFromRooms(connection.workspaceId, connection.userId);
        broadcastSnapshot(connection.workspaceId);
    }
}

void FakePresenceServer::removeFromRooms(const QString &workspaceId, const QString &userId)
{
    QMap<QString, QStringList> &rooms = m_occupancy[workspaceId];
    for (auto room = rooms.begin(); room != rooms.end();) {
        room->removeAll(userId);
        // erase() already returns the following room, so the iterator is advanced by hand only
        // when the room stays. Emptied rooms are dropped, which keeps them out of the snapshots.
        room = room->isEmpty() ? rooms.erase(room) : std::next(room);
    }
}

void FakePresenceServer::broadcastSnapshot(const QString &workspaceId)
{
    broadcast(workspaceId, QStringLiteral("presence"), snapshot(workspaceId));
}

QJsonObject FakePresenceServer::snapshot(const QString &workspaceId) const
{
    QJsonObject rooms;
    QJsonObject people;
    const QMap<QString, QStringList> occupancy = m_occupancy.value(workspaceId);
    for (auto room = occupancy.begin(); room != occupancy.end(); ++room) {
        rooms.insert(room.key(), QJsonArray::fromStringList(room.value()));
        for (const QString &userId : room.value()) {
            // People covers just those seated in a room, and someone unknown gets an empty object:
            // "u1" alone in "r1" gives rooms {"r1":["u1"]} and people {"u1":{}}.
            people.insert(userId, m_people.value(userId));
        }
    }
    return {{QStringLiteral("rooms"), rooms}, {QStringLiteral("people"), people}};
}

void FakePresenceServer::close(QWebSocket *socket, int closeCode)
{
    // abort() drops the connection without the closing handshake, whereas close() sends the code
    // to the client.
    if (closeCode == kDrop) {
        socket->abort();
    } else {
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
    }
}

void FakePresenceServer::sendEvent(QWebSocket *socket, const QString &event, const QJsonValue &data)
{
    const QJsonObject frame {{QStringLiteral("event"), event}, {QStringLiteral("data"), data}};
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}
