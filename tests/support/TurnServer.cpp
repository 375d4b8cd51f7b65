/*
 * Runs coturn as a child process for one test. start() makes the certificates with openssl,
 * chooses the ports, builds the command line and then reads the server's output until it reports
 * the awaited listener; stop() ends the process. The constructor fixes the address, the credential
 * and the namespace, which decide between a server on loopback with free ports and one beside the
 * double. Files go into one temporary folder, and the output gathers in m_log, which both start()
 * and the test read.
 */
#include "support/TurnServer.h"

#include "support/EndsWithTheTest.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr int kOpensslPatienceMs = 20'000;
constexpr int kStopGraceMs = 10'000;
const QString kUser = QStringLiteral("plendix");
const QString kRealm = QStringLiteral("plendix.test");

// A port nobody listens on now; coturn takes it a moment later.
quint16 freePort()
{
    // Listening on port 0 lets the system choose a free port; the probe closes on return, which
    // frees it for coturn. The result is 0 when listening fails.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Runs openssl in the folder, so the bare file names in its arguments land there. A program that
// does not start, runs out of time, crashes or exits with an error gives false, and its output,
// errors included, goes into the warning.
bool runOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    const bool made = openssl.waitForFinished(kOpensslPatienceMs) && openssl.exitStatus() == QProcess::NormalExit
        && openssl.exitCode() == 0;
    if (!made) {
        qWarning().noquote() << "openssl" << arguments.join(u' ') << "failed:" << openssl.readAll();
    }
    return made;
}

// Arguments for a fresh P-256 key written to keyFile. With -nodes the key is not encrypted: nobody
// is there to type a passphrase, and coturn is given none.
QStringList newKey(const QString &keyFile)
{
    return {QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:P-256"),
            QStringLiteral("-nodes"),
            QStringLiteral("-keyout"),
            keyFile};
}

} // namespace

// The credential is a random 64-bit number written in base 36, new for each object. The namespace
// is read only when the address is set too; by itself it changes nothing.
TurnServer::TurnServer()
    : m_credential(QString::number(QRandomGenerator::system()->generate64(), 36))
    , m_address(qEnvironmentVariable("PLENDIX_MEDIA_TURN_ADDRESS", QStringLiteral("127.0.0.1")))
{
    if (qEnvironmentVariableIsSet("PLENDIX_MEDIA_TURN_ADDRESS")) {
        m_doubleNamespace = qEnvironmentVariable("PLENDIX_MEDIA_DOUBLE_NETNS");
    }
}

TurnServer::~TurnServer()
{
    // This runs while m_process still exists, since the destructor of QProcess would kill a
    // running server outright instead of asking it to end.
    stop();
}

bool TurnServer::isInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("turnserver")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

// The order matters: signing reads the authority's key and certificate. The authority is also made
// for a self-signed server, so authority() then holds one that did not sign the server's
// certificate, and a client that trusts only it should refuse the server.
bool TurnServer::makeCertificates(Certificate certificate)
{
    const QString folder = m_folder.path();
    const QStringList days {QStringLiteral("-days"), QStringLiteral("2")};
    const QStringList authority = QStringList {QStringLiteral("req"), QStringLiteral("-x509")}
        + newKey(QStringLiteral("authority.key"))
        + QStringList {QStringLiteral("-out"), QStringLiteral("authority.pem"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=Plendix test authority")}
        + days;
    if (!runOpenssl(folder, authority)) {
        return false;
    }
    // Clients compare the name they connect to with this entry. On loopback only "localhost" is
    // named, so a TLS client has to use that name and not the numeric address.
    QString name = QStringLiteral("subjectAltName=DNS:localhost");
    if (!m_doubleNamespace.isEmpty()) {
        name += QStringLiteral(",IP:") + m_address;
    }
    if (certificate == Certificate::selfSigned) {
        const QStringList own = QStringList {QStringLiteral("req"), QStringLiteral("-x509")}
            + newKey(QStringLiteral("server.key"))
            + QStringList {QStringLiteral("-out"),          QStringLiteral("server.pem"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),    name}
            + days;
        if (!runOpenssl(folder, own)) {
            return false;
        }
    } else {
        // The name goes through a file because "openssl x509 -req" does not by default carry
        // extensions over from a request; the self-signed branch can give it directly with
        // -addext.
        QFile extensions(m_folder.filePath(QStringLiteral("server.ext")));
        if (!extensions.open(QIODevice::WriteOnly) || extensions.write(name.toUtf8() + '\n') < 0) {
            return false;
        }
        // Closing writes out the buffer before openssl, another process, reads the file.
        extensions.close();
        const QStringList request = QStringList {QStringLiteral("req")} + newKey(QStringLiteral("server.key"))
            + QStringList {QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=localhost")};
        const QStringList signing = QStringList {QStringLiteral("x509"),
                                                 QStringLiteral("-req"),
                                                 QStringLiteral("-in"),
                                                 QStringLiteral("server.csr"),
                                                 QStringLiteral("-CA"),
                                                 QStringLiteral("authority.pem"),
                                                 QStringLiteral("-CAkey"),
                                                 QStringLiteral("authority.key"),
                                                 QStringLiteral("-CAcreateserial"),
                                                 QStringLiteral("-out"),
                                                 QStringLiteral("server.pem"),
                                                 QStringLiteral("-extfile"),
                                                 QStringLiteral("server.ext")}
            + days;
        // The request comes first, as signing reads the server.csr it writes.
        if (!runOpenssl(folder, request) || !runOpenssl(folder, signing)) {
            return false;
        }
        // The chain goes out whole, as a deployment's does: a client that
        // trusts the authority by its key finds that key in it.
        QFile chain(m_folder.filePath(QStringLiteral("server.pem")));
        QFile authority(m_folder.filePath(QStringLiteral("authority.pem")));
        if (!chain.open(QIODevice::Append) || !authority.open(QIODevice::ReadOnly)
            || chain.write(authority.readAll()) < 0) {
            return false;
        }
    }
    // An unreadable or missing file gives an empty list, which counts as failure.
    m_authority = QSslCertificate::fromPath(m_folder.filePath(QStringLiteral("authority.pem")));
    return !m_authority.isEmpty();
}

bool TurnServer::start(Listener listener, Certificate certificate, std::chrono::milliseconds timeout)
{
    if (!m_folder.isValid() || !isInstalled() || !makeCertificates(certificate)) {
        return false;
    }
    // Beside the double its namespace is its own: the deployment's ports are free.
    const bool besideDouble = !m_doubleNamespace.isEmpty();
    const quint16 plainPort = besideDouble ? 3478 : freePort();
    m_tlsPort = besideDouble ? 443 : freePort();
    // The port clients are told: the TLS one when TLS is the only listener, the plain one
    // otherwise.
    m_port = listener == Listener::tls ? m_tlsPort : plainPort;
    // The log must go to stdout, since the wait below looks for a line in it. The certificate,
    // key, process id file and user database are all placed in the temporary folder and go with
    // it.
    QStringList arguments {
        QStringLiteral("-n"), // no configuration file: only what is given here
        QStringLiteral("--listening-ip=") + m_address,
        QStringLiteral("--relay-ip=") + m_address,
        QStringLiteral("--listening-port=%1").arg(plainPort),
        QStringLiteral("--tls-listening-port=%1").arg(m_tlsPort),
        QStringLiteral("--lt-cred-mech"),
        QStringLiteral("--user=%1:%2").arg(kUser, m_credential),
        QStringLiteral("--realm=") + kRealm,
        // On loopback the double's candidates are loopback ones.
        QStringLiteral("--allow-loopback-peers"),
        QStringLiteral("--no-cli"),
        QStringLiteral("--no-dtls"),
        QStringLiteral("--cert=") + m_folder.filePath(QStringLiteral("server.pem")),
        QStringLiteral("--pkey=") + m_folder.filePath(QStringLiteral("server.key")),
        QStringLiteral("--pidfile=") + m_folder.filePath(QStringLiteral("turnserver.pid")),
        QStringLiteral("--userdb=") + m_folder.filePath(QStringLiteral("turndb")),
        QStringLiteral("--log-file=stdout"),
        QStringLiteral("--simple-log"),
        QStringLiteral("--verbose"),
    };
    // Both --no-udp and --no-tcp leave TLS as the only way in; DTLS is off in every case.
    switch (listener) {
    case Listener::tcp: arguments << QStringLiteral("--no-udp") << QStringLiteral("--no-tls"); break;
    case Listener::tls: arguments << QStringLiteral("--no-udp") << QStringLiteral("--no-tcp"); break;
    case Listener::all: break;
    }
    QString program = QStringLiteral("turnserver");
    if (besideDouble) {
        // nsenter execs it: its process id stays coturn's.
        arguments.prepend(program);
        // Prepending runs backwards: the program name went in first, so the line becomes "nsenter
        // --net=<namespace> turnserver -n ...".
        arguments.prepend(QStringLiteral("--net=") + m_doubleNamespace);
        program = QStringLiteral("nsenter");
    }
    endWithTheTest(m_process);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(static_cast<int>(timeout.count()))) {
        return false;
    }
    // With every listener on, the wait is for the line of the TLS port, not the plain one.
    const QString listening = QStringLiteral("listener opened on : %1:%2")
                                  .arg(m_address)
                                  .arg(listener == Listener::all ? m_tlsPort : m_port);
    const QDeadlineTimer deadline(timeout);
    // log() returns all the text so far, so a line that arrives in two pieces is still found. The
    // loop also ends as soon as the process does, without using up the timeout.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (log().contains(listening)) {
            return true;
        }
        m_process.waitForReadyRead(100);
    }
    stop();
    return false;
}

// Asks with SIGTERM first and kills only if the process is still there after the grace time. A
// call when nothing runs returns at once, so the destructor may follow an explicit stop.
void TurnServer::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    const qint64 pid = m_process.processId();
    // kill() with process id 0 would signal this test's whole process group.
    if (pid > 0) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    if (!m_process.waitForFinished(kStopGraceMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopGraceMs);
    }
}

// The result is a JSON array holding one server object, with the addresses in a list of their own
// even when there is just one.
QString TurnServer::iceServers(const QStringList &urls) const
{
    const QJsonObject server {{QStringLiteral("urls"), QJsonArray::fromStringList(urls)},
                              {QStringLiteral("username"), kUser},
                              {QStringLiteral("credential"), m_credential}};
    return QString::fromUtf8(QJsonDocument(QJsonArray {server}).toJson(QJsonDocument::Compact));
}

// readAll() empties the process's buffer, so what it gives is added to m_log; otherwise a line
// read during start() would be lost to the test.
QString TurnServer::log()
{
    m_log += QString::fromUtf8(m_process.readAll());
    return m_log;
}
