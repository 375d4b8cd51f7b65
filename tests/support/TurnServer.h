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
// the object goes. Its log is kept for the test to read.
class TurnServer
{
public:
    // Which way clients reach it: TURN over TCP alone, or TURN over TLS alone.
    enum class Listener { tcp, tls };
    // Its certificate: for "localhost" from the test's own authority, or
    // for "localhost" signed by itself.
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

    quint16 port() const { return m_port; }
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
    quint16 m_port = 0;
    QList<QSslCertificate> m_authority;
};
