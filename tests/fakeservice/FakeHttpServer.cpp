/*
 * A small HTTP server on the loopback interface that answers one request per connection and then
 * closes it. accept wires up each socket, readFrom waits until parseRequest finds a whole request,
 * answer asks the handler, and write sends the response or acts out its fault. In between, an
 * answer can be held until releaseAnswers or put off by its own delay. WebSocket upgrades leave
 * this path and go to the upgrade handler with their socket.
 */
#include "fakeservice/FakeHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

const QByteArray kHeaderEnd = "\r\n\r\n";

// Parses a complete request out of the buffer; false while bytes are missing.
bool parseRequest(const QByteArray &buffer, FakeRequest &request)
{
    const qsizetype headerEnd = buffer.indexOf(kHeaderEnd);
    if (headerEnd < 0) {
        return false;
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2) {
        return false;
    }
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Names are lowercased so that lookups such as "content-length" work however the client
        // wrote them; trimming also removes the carriage return left by splitting at the newline.
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
    }
    // Without the header the body counts as empty. With headerEnd at 100 and a length of 20, the
    // body starts at 104 and the request is complete at 124 bytes.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    const qsizetype bodyStart = headerEnd + kHeaderEnd.size();
    if (buffer.size() < bodyStart + length) {
        return false;
    }
    request.body = buffer.mid(bodyStart, length);
    return true;
}

bool asksForUpgrade(const QByteArray &buffer)
{
    const qsizetype headerEnd = buffer.indexOf(kHeaderEnd);
    return headerEnd >= 0 && buffer.left(headerEnd).toLower().contains("upgrade: websocket");
}

} // namespace

// The query is cut off before decoding, so an encoded question mark stays part of the path.
QString FakeRequest::path() const
{
    return QUrl::fromPercentEncoding(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
}

QString FakeRequest::query() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QString() : QString::fromUtf8(target.mid(mark + 1));
}

FakeResponse FakeResponse::json(int status, const QByteArray &body)
{
    FakeResponse response;
    response.status = status;
    response.body = body;
    return response;
}

FakeResponse FakeResponse::dropped()
{
    FakeResponse response;
    response.fault = Fault::dropConnection;
    return response;
}

FakeResponse FakeResponse::notHttp()
{
    FakeResponse response;
    response.fault = Fault::notHttp;
    return response;
}

// To look cut short, announcedLength must exceed the part sent: with 5 bytes sent and 10
// announced, the connection closes while the client still expects 5.
FakeResponse FakeResponse::cutShort(int status, const QByteArray &sentPart, qsizetype announcedLength)
{
    FakeResponse response = json(status, sentPart);
    response.fault = Fault::cutShort;
    response.announcedLength = announcedLength;
    return response;
}

FakeHttpServer::FakeHttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::accept);
}

bool FakeHttpServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void FakeHttpServer::accept()
{
    // One signal can stand for several waiting connections, hence the loop.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeHttpServer::readFrom(QTcpSocket *socket)
{
    // Peeking leaves the bytes in the socket, so an incomplete request is parsed again from its
    // start when more arrives, and an upgrade handler can read the whole handshake itself.
    const QByteArray buffer = socket->peek(socket->bytesAvailable());
    if (m_upgradeHandler && asksForUpgrade(buffer)) {
        // Drops only the connections to this server; the socket still deletes itself once
        // disconnected.
        disconnect(socket, nullptr, this, nullptr);
        m_upgradeHandler(socket);
        return;
    }
    FakeRequest request;
    if (!parseRequest(buffer, request)) {
        return;
    }
    request.peer = socket->peerAddress();
    socket->readAll();
    // Further bytes on this connection must not start a second answer.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    answer(socket, request);
}

void FakeHttpServer::answer(QTcpSocket *socket, const FakeRequest &request)
{
    // The handler runs on arrival even while answers are held, so its effects come at once and
    // only the response waits.
    const FakeResponse response = m_handler(request);
    if (m_holding) {
        m_held.append({socket, response});
        return;
    }
    if (response.delay.count() <= 0) {
        write(socket, response);
        return;
    }
    // With the socket as context, the timer does nothing once the socket is gone.
    QTimer::singleShot(response.delay, socket, [socket = QPointer<QTcpSocket>(socket), response] {
        if (socket) {
            write(socket, response);
        }
    });
}

void FakeHttpServer::releaseAnswers()
{
    m_holding = false;
    // Emptying m_held before writing keeps the loop on a list of its own. Held answers go out
    // without their delay.
    for (const auto &[socket, response] : std::exchange(m_held, {})) {
        if (socket) {
            write(socket, response);
        }
    }
}

void FakeHttpServer::write(QTcpSocket *socket, const FakeResponse &response)
{
    switch (response.fault) {
    case FakeResponse::Fault::dropConnection: socket->abort(); return;
    case FakeResponse::Fault::notHttp:
        socket->write("SSH-2.0-OpenSSH_9.2\r\nthis is not HTTP\r\n\r\n");
        socket->disconnectFromHost();
        return;
    case FakeResponse::Fault::none:
    case FakeResponse::Fault::cutShort: break;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
    if (!response.body.isEmpty()) {
        head += "Content-Type: " + response.contentType + "\r\n";
    }
    // A cut-short response announces more than it carries; others announce their real size.
    const qsizetype length
        = response.fault == FakeResponse::Fault::cutShort ? response.announcedLength : response.body.size();
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + response.body);
    socket->disconnectFromHost();
}
