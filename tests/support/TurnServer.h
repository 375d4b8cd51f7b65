#pragma once

#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

// Debian's coturn as a test starts it: on loopback, on ports of its own, with
// one static user, relaying to peers on loopback (the media server double),
// its certificate made at start by openssl, stopped by its process id when
// the object goes. Across tests/mediaserver/impaired-network it runs beside
// the double instead, in the double's namespace on the address set aside for
// it, on the ports a deployment takes (3478, and 443 for TLS), so that its
// leg to the double never crosses the network's firewall. Its log is kept for
// the test to read.
class TurnServer
{
public:
    // Which way clients reach it: TURN over TCP alone, over TLS alone, or
    // every way a deployment offers (UDP and TCP on one port, TLS on another).
    enum class Listener { tcp, tls, all };
    // Its certificate: for "localhost" (and beside the double, for its
    // address) from the test's own authority, or the same signed by itself.
    enum class Certificate { fromTestAuthority, selfSigned };

    TurnServer();
    ~TurnServer();
    TurnServer(const TurnServer &) = delete;
    TurnServer &operator=(const TurnServer &) = delete;

    // Whether coturn is installed; a test without it is skipped.
    static bool isInstalled();
    // Starts it and waits, at most `timeout`, until it takes connections.
    bool start(Listener listener, Certificate certificate = Certificate::fromTestAuthority,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void stop();

    // Where clients reach it.
    QString address() const { return m_address; }
    // The port of its TCP listener (of its TLS one where that is its only one).
    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; }
    // The test authority a client trusts for this server.
    QList<QSslCertificate> authority() const { return m_authority; }
    // The media server double's --ice-servers: these addresses with this
    // server's user.
    QString iceServers(const QStringList &urls) const;
    // What coturn logged so far.
    QString log();

private:
    bool makeCertificates(Certificate certificate);

    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_log;
    QString m_credential;
    QString m_address;
    QString m_doubleNamespace;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QList<QSslCertificate> m_authority;
};
