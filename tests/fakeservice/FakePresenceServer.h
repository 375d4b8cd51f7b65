#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWebSocketServer>

#include <deque>
#include <functional>

class QTcpSocket;
class QWebSocket;

// One frame a client sent, in the order frames arrived.
struct FakePresenceFrame
{
    int connection; // the connection's number, from 0 in the order they were opened
    QString event;
    QJsonObject data;
    bool authenticated; // whether the connection had authenticated when the frame arrived
};

// The service's presence WebSocket at ".../ws/presence". A connection
// authenticates with its "auth" frame, whose token also names the user; the
// occupancy of each workspace follows "enter" and "leave", every change is
// broadcast as a snapshot, and "chat:typing" reaches the workspace's other
// connections. Tests push any other event, send malformed frames, and close
// or cut connections.
class FakePresenceServer : public QObject
{
    Q_OBJECT

public:
    // As a close code: cut the connection without a close frame.
    static constexpr int kDrop = 0;

    explicit FakePresenceServer(QObject *parent = nullptr);

    // For FakeHttpServer's upgrade handler: the request is still unread.
    void handleUpgrade(QTcpSocket *socket);

    // Whether an "auth" token is valid; a refused one is closed with 4001.
    // Any non-empty token is valid unless a test says otherwise.
    std::function<bool(const QString &token)> acceptsToken;
    // The user an accepted "auth" token stands for; the token itself unless
    // a test (or the sign-in routes) say otherwise.
    std::function<QString(const QString &token)> userOfToken;
    // Whether an accepted "auth" is answered at once with the snapshot that
    // authenticates the channel; without it a test sends that snapshot.
    bool sendsSnapshotOnAuth = true;
    // The rooms of a workspace that are locked; each is reported with a
    // "room:lock" right after the snapshot that authenticates a connection.
    std::function<QStringList(const QString &workspaceId)> lockedRoomsOf;
    // Whether the WebSocket handshake succeeds; without it every upgrade is
    // answered with 503.
    bool acceptsUpgrades = true;
    // Whether an upgrade request is answered at all; without it the request
    // is read and the connection held open in silence.
    bool answersUpgrades = true;
    // The next `times` "auth" frames are answered with this close code (or
    // kDrop) before their token is looked at.
    void refuseNextAuth(int closeCode, int times = 1);
    // What the snapshots say about a user.
    void setPerson(const QString &userId, const QJsonObject &person);
    // Someone who sits in a room without a connection of their own, as the
    // people of a lived-in office do; shown in every snapshot of the workspace.
    void seat(const QString &workspaceId, const QString &roomId, const QString &userId);

    // The "presence" data the workspace's connections are sent now.
    QJsonObject snapshot(const QString &workspaceId) const;
    // To every authenticated connection of the workspace.
    void broadcast(const QString &workspaceId, const QString &event, const QJsonValue &data);
    // Raw bytes to every open connection, as a text or a binary frame.
    void sendRaw(const QByteArray &bytes, bool binary = false);
    // Closes every open connection with the code, or cuts it (kDrop).
    void closeAll(int closeCode);

    const QList<FakePresenceFrame> &frames() const { return m_frames; }
    QList<FakePresenceFrame> framesNamed(const QString &event) const;
    int connectionCount() const { return m_connectionCount; }
    int openConnectionCount() const { return static_cast<int>(m_connections.size()); }
    // The close codes that clients closed their connections with.
    const QList<int> &clientCloseCodes() const { return m_clientCloseCodes; }
    QMap<QString, QStringList> occupancy(const QString &workspaceId) const { return m_occupancy.value(workspaceId); }

private:
    struct Connection
    {
        int number;
        bool authenticated = false;
        bool closeFrameReceived = false;
        QString workspaceId;
        QString userId;
    };

    void accept();
    void receive(QWebSocket *socket, const QByteArray &bytes);
    void authenticate(QWebSocket *socket, Connection &connection, const QJsonObject &data);
    void enter(const Connection &connection, const QString &roomId);
    void leave(const Connection &connection, const QString &roomId);
    void relayTyping(QWebSocket *typist, const Connection &connection, const QString &roomId);
    void closed(QWebSocket *socket);
    void removeFromRooms(const QString &workspaceId, const QString &userId);
    void broadcastSnapshot(const QString &workspaceId);
    static void close(QWebSocket *socket, int closeCode);
    static void sendEvent(QWebSocket *socket, const QString &event, const QJsonValue &data);

    QWebSocketServer m_server;
    QHash<QWebSocket *, Connection> m_connections;
    int m_connectionCount = 0;
    std::deque<int> m_refusals;
    QMap<QString, QJsonObject> m_people;
    QMap<QString, QMap<QString, QStringList>> m_occupancy;
    QList<FakePresenceFrame> m_frames;
    QList<int> m_clientCloseCodes;
};
