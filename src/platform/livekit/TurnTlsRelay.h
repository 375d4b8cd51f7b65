#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTcpServer>

#include <optional>

// A TURN server that takes TURN over TLS only, as the ICE agent reaches it:
// libnice 0.1.21 sends plain TURN over TCP to a "turns:" server's port, with
// no handshake and no certificate looked at. So the agent is pointed at this
// relay instead, which listens on loopback as a plain TURN/TCP server and
// carries each of the agent's connections to the TURN server over a TLS
// connection of its own: the server's name sent (SNI) and checked against its
// certificate, which must chain to a trusted authority. A certificate that
// does not verify fails the connection, never the check. One relay serves
// one TURN server for one call.
class TurnTlsRelay : public QObject
{
    Q_OBJECT

public:
    // trusted: the authorities the server's certificate must chain to; none
    // means this computer's own store.
    TurnTlsRelay(QString host, quint16 port, QList<QSslCertificate> trusted, QObject *parent = nullptr);
    ~TurnTlsRelay() override;

    // A "turns:host:port?transport=tcp" address, LiveKit's way of naming a
    // TURN server over TLS; none for anything else. 5349 when no port is
    // given.
    struct Address
    {
        QString host;
        quint16 port = 0;
    };
    static std::optional<Address> addressOf(const QString &url);

    // Listens on loopback, on a port of the system's choosing; false when it
    // cannot.
    bool listen();
    // The plain TURN/TCP address the ICE agent is given in the server's place.
    QString localUrl() const;
    // "host:port" of the TURN server, for the log.
    QString serverName() const;
    // How the last connection to the server went, for the log: not tried,
    // secured, or why it failed.
    const QString &outcome() const { return m_outcome; }

signals:
    // A connection to the server completed its handshake, the certificate
    // verified for the server's name.
    void secured(const QString &protocol);
    // A connection to the server could not be secured.
    void refused(const QString &why);

private:
    void carry(QTcpSocket *agentSide);
    void noteOutcome(const QString &outcome);

    const QString m_host;
    const quint16 m_port;
    const QList<QSslCertificate> m_trusted;
    QTcpServer m_listener;
    QString m_outcome;
};
