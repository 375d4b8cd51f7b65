#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <functional>

class QTcpSocket;

// One request as it arrived: the target keeps its query exactly as sent.
struct FakeRequest
{
    QByteArray method;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    // Where the request came from.
    QHostAddress peer;

    QString path() const;
    QString query() const;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// What to answer. Faults stand in for a service that misbehaves below HTTP.
struct FakeResponse
{
    // cutShort: the head announces announcedLength bytes, the body sends
    // fewer and the connection closes.
    enum class Fault { none, dropConnection, notHttp, cutShort };

    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    std::chrono::milliseconds delay {0};
    Fault fault = Fault::none;
    qsizetype announcedLength = 0;

    static FakeResponse json(int status, const QByteArray &body);
    static FakeResponse dropped();
    static FakeResponse notHttp();
    static FakeResponse cutShort(int status, const QByteArray &sentPart, qsizetype announcedLength);
};

// A minimal HTTP/1.1 server on a loopback port: one request per connection,
// answered by the handler. Upgrade requests are handed on untouched.
class FakeHttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<FakeResponse(const FakeRequest &)>;
    using UpgradeHandler = std::function<void(QTcpSocket *)>;

    explicit FakeHttpServer(Handler handler, QObject *parent = nullptr);

    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }

    // Called with a socket whose request asks for "Upgrade: websocket"; the
    // request bytes are still unread in it.
    void setUpgradeHandler(UpgradeHandler handler) { m_upgradeHandler = std::move(handler); }

    // While held, answers are decided but not sent, so a test can look at the
    // client between its request and the answer, however slow the machine.
    void holdAnswers() { m_holding = true; }
    void releaseAnswers();

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const FakeRequest &request);
    static void write(QTcpSocket *socket, const FakeResponse &response);

    QTcpServer m_server;
    Handler m_handler;
    UpgradeHandler m_upgradeHandler;
    bool m_holding = false;
    QList<std::pair<QPointer<QTcpSocket>, FakeResponse>> m_held;
};
