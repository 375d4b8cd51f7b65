/*
 * Lets an ICE agent that speaks plain TURN over TCP reach a TURN server that wants TLS. The agent
 * is given a loopback URL; each connection it makes there is paired with a TLS socket to the real
 * server, and bytes are copied between the two until either closes. Listening has to succeed
 * before the local URL is of use, since the port is known only then. All connections share one
 * outcome text, so it tells of the latest to settle, while the handshake state belongs to each
 * pair.
 */
#include "platform/livekit/TurnTlsRelay.h"

#include "foundation/Log.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrlQuery>

#include <memory>

namespace {

// What the agent may send before the handshake is done: a TURN allocation
// and its retries are a few hundred bytes.
constexpr qsizetype kLargestEarlyBytes = 64 * 1024;
constexpr quint16 kTurnsPort = 5349;

QString protocolName(QSsl::SslProtocol protocol)
{
    switch (protocol) {
    case QSsl::TlsV1_2: return QStringLiteral("TLS 1.2");
    case QSsl::TlsV1_3: return QStringLiteral("TLS 1.3");
    default: return QStringLiteral("TLS");
    }
}

} // namespace

TurnTlsRelay::TurnTlsRelay(QString host, quint16 port, QList<QSslCertificate> trusted, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_port(port)
    , m_trusted(std::move(trusted))
    , m_outcome(QStringLiteral("not tried"))
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    connect(&m_listener, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *agentSide = m_listener.nextPendingConnection()) {
            carry(agentSide);
        }
    });
}

TurnTlsRelay::~TurnTlsRelay()
{
    m_listener.close();
}

// Reads host and port from a turns: URL and gives nothing for one it cannot use.
// "turns:host:443?transport=tcp" gives "host" and 443; without ":443" the port stays 5349.
std::optional<TurnTlsRelay::Address> TurnTlsRelay::addressOf(const QString &url)
{
    if (!url.startsWith(QLatin1String("turns:"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    QString rest = url.mid(6);
    while (rest.startsWith(QLatin1Char('/'))) {
        rest.remove(0, 1);
    }
    // The query is cut off before host and port are read, so a colon in it is not taken for the
    // port's.
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    const QUrlQuery query(question < 0 ? QString() : rest.mid(question + 1));
    rest.truncate(question < 0 ? rest.size() : question);
    const QString transport = query.queryItemValue(QStringLiteral("transport"));
    // A URL that names no transport is accepted; one that names anything but tcp is not, as the
    // relay's sockets are TCP.
    if (!transport.isEmpty() && transport.compare(QLatin1String("tcp"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    Address address {.host = rest, .port = kTurnsPort};
    qsizetype portColon = -1;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype closing = rest.indexOf(QLatin1Char(']'));
        if (closing < 0) {
            return std::nullopt;
        }
        // The brackets are dropped from the host: "[::1]:443" has its closing bracket at 4, so the
        // host is "::1" and the port's colon is at 5.
        address.host = rest.mid(1, closing - 1);
        portColon = rest.size() > closing + 1 ? closing + 1 : -1;
        if (portColon >= 0 && rest.at(portColon) != QLatin1Char(':')) {
            return std::nullopt;
        }
    } else if (rest.count(QLatin1Char(':')) == 1) {
        portColon = rest.indexOf(QLatin1Char(':'));
        address.host = rest.left(portColon);
    } else if (rest.contains(QLatin1Char(':'))) {
        // Several colons without brackets leave open where the address ends and a port begins.
        return std::nullopt;
    }
    if (portColon >= 0) {
        bool isNumber = false;
        // The conversion fails on an empty text and above 65535, so "host:" and "host:70000" are
        // refused.
        address.port = rest.mid(portColon + 1).toUShort(&isNumber);
        if (!isNumber || address.port == 0) {
            return std::nullopt;
        }
    }
    if (address.host.isEmpty() || address.host.contains(QLatin1Char('@'))) {
        return std::nullopt;
    }
    return address;
}

bool TurnTlsRelay::listen()
{
    // Port 0 lets the system pick a free one, and only this computer can connect.
    return m_listener.listen(QHostAddress::LocalHost, 0);
}

QString TurnTlsRelay::localUrl() const
{
    return QStringLiteral("turn:127.0.0.1:%1?transport=tcp").arg(m_listener.serverPort());
}

QString TurnTlsRelay::serverName() const
{
    return m_host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(m_host).arg(m_port)
                                             : QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

void TurnTlsRelay::noteOutcome(const QString &outcome)
{
    m_outcome = outcome;
    Log::write(Log::Category::call, QStringLiteral("TURN over TLS to %1: %2").arg(serverName(), outcome));
}

// Bytes pass as they come, both ways; either side closing closes the other.
void TurnTlsRelay::carry(QTcpSocket *agentSide)
{
    // The listener owns the sockets it hands out; from here the relay does.
    agentSide->setParent(this);
    if (!QSslSocket::supportsSsl()) {
        noteOutcome(QStringLiteral("not tried: TLS is not available on this computer"));
        emit refused(m_outcome);
        agentSide->abort();
        agentSide->deleteLater();
        return;
    }
    auto *serverSide = new QSslSocket(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // These replace the default authorities rather than add to them.
    if (!m_trusted.isEmpty()) {
        config.setCaCertificates(m_trusted);
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    serverSide->setSslConfiguration(config);

    const QPointer<QTcpSocket> agent(agentSide);
    const QPointer<QSslSocket> server(serverSide);
    const auto early = std::make_shared<QByteArray>();
    // Shared by the handlers below, so that a connection's outcome is noted once, whichever of
    // them comes first.
    const auto settled = std::make_shared<bool>(false);
    const auto closeBoth = [agent, server] {
        for (QAbstractSocket *socket :
             {static_cast<QAbstractSocket *>(agent), static_cast<QAbstractSocket *>(server)}) {
            if (socket) {
                socket->abort();
                socket->deleteLater();
            }
        }
    };
    const auto fail = [this, settled, closeBoth](const QString &why) {
        if (!*settled) {
            *settled = true;
            noteOutcome(why);
            emit refused(why);
        }
        closeBoth();
    };

    connect(agentSide, &QTcpSocket::readyRead, this, [agent, server, early, fail] {
        if (!agent || !server) {
            return;
        }
        const QByteArray bytes = agent->readAll();
        if (server->isEncrypted()) {
            // Until the handshake ends the bytes are held, up to 65536: with 65000 held, 600 more
            // end the connection.
            server->write(bytes);
        } else if (early->size() + bytes.size() <= kLargestEarlyBytes) {
            early->append(bytes);
        } else {
            fail(QStringLiteral("the ICE agent sent more than a TURN allocation before the handshake ended"));
        }
    });
    connect(serverSide, &QSslSocket::encrypted, this, [this, server, early, settled] {
        // What was held goes out first, ahead of anything the agent sends later, so the order is
        // kept.
        server->write(*early);
        early->clear();
        const QString protocol = protocolName(server->sessionProtocol());
        if (!*settled) {
            *settled = true;
            noteOutcome(QStringLiteral("secured with %1, the certificate verified for %2").arg(protocol, m_host));
        }
        emit secured(protocol);
    });
    connect(serverSide, &QSslSocket::readyRead, this, [agent, server] {
        if (agent && server) {
            agent->write(server->readAll());
        }
    });
    // Every error is refused: the handshake then fails, and the connection
    // with it.
    connect(serverSide, &QSslSocket::sslErrors, this, [fail](const QList<QSslError> &errors) {
        QStringList reasons;
        for (const QSslError &error : errors) {
            reasons << error.errorString();
        }
        fail(QStringLiteral("the certificate was refused: ") + reasons.join(QStringLiteral("; ")));
    });
    connect(serverSide, &QAbstractSocket::errorOccurred, this, [server, settled, fail, closeBoth] {
        // Once the outcome is settled, an error is merely the end of the connection and is not
        // reported as a refusal.
        if (server && !*settled) {
            fail(QStringLiteral("no TLS connection: ") + server->errorString());
        } else {
            closeBoth();
        }
    });
    connect(serverSide, &QAbstractSocket::disconnected, this, closeBoth);
    connect(agentSide, &QAbstractSocket::disconnected, this, closeBoth);
    // Started last, with every handler in place; the certificate is checked against this host
    // name.
    serverSide->connectToHostEncrypted(m_host, m_port);
}
