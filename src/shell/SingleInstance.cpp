/*
 * Lets one process per user own a lock file and a local socket, while later launches send it one
 * line of text. claim() decides the role: with the lock it calls listen(), and when another
 * process holds the lock it calls handOver(). On the owner's side a connection goes through
 * accept() to read(), which may run several times until a whole line has arrived, and then to
 * onMessage. A message that finds onMessage unset is dropped, so it has to be set early.
 */
#include "shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

constexpr std::chrono::milliseconds kRetryPause {20};

// The folder must belong to whoever owns the home folder, and group and others must have no
// permission on it at all: mode 0700 passes, 0750 does not.
bool isPrivateFolder(const QString &path)
{
    const QFileInfo folder(path);
    constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    return folder.isDir() && folder.ownerId() == QFileInfo(QDir::homePath()).ownerId()
        && (folder.permissions() & kOthers) == 0;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, std::chrono::milliseconds readDeadline, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_readDeadline(readDeadline)
{
}

// Defined here because the header only declares QLockFile, and unique_ptr needs the whole type to
// delete it.
SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath(const QString &suiteName)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty() || !isPrivateFolder(runtime)) {
        return {};
    }
    return QDir(runtime).filePath(suiteName + QStringLiteral(".instance"));
}

bool SingleInstance::claim(const QString &message)
{
    // Without a path there is nothing to lock, so each such launch counts as a running instance
    // and none listens.
    if (m_socketPath.isEmpty()) {
        return true;
    }
    // Held for the life of the process; a lock left by a process that ended
    // is taken over.
    m_lock = std::make_unique<QLockFile>(m_socketPath + QStringLiteral(".lock"));
    // Zero turns off expiry by age; with QLockFile's default of 30 seconds the lock of a
    // long-running instance could be taken for stale.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return true;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // No lock can be had here at all: run on, unshared.
        return true;
    }
    handOver(message);
    return false;
}

void SingleInstance::listen()
{
    // Whoever holds the lock owns the socket: one left behind is taken over.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

// The holder of the lock may not be listening yet: it is tried again until
// the wait is over.
bool SingleInstance::handOver(const QString &message) const
{
    const QDeadlineTimer deadline(kHandOverWait);
    while (!deadline.hasExpired()) {
        QLocalSocket running;
        running.connectToServer(m_socketPath);
        if (running.waitForConnected(int(deadline.remainingTime()))) {
            // The newline tells read() that the message is complete. At most 8192 bytes and the
            // newline go out, 8193 in all, which fits the 8194 that read() asks for.
            running.write(message.toUtf8().left(kLongestMessage) + '\n');
            const bool written = running.waitForBytesWritten(int(deadline.remainingTime()));
            running.disconnectFromServer();
            return written;
        }
        QThread::msleep(static_cast<unsigned long>(kRetryPause.count()));
    }
    return false;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A connection that never sends would otherwise stay open for ever.
        QTimer::singleShot(m_readDeadline, socket, &QLocalSocket::abort);
        // Bytes that arrived before readyRead was connected may raise no further signal, so they
        // are looked for at once.
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestMessage) {
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine(kLongestMessage + 2);
    socket->disconnectFromServer();
    // A line above the limit comes back from readLine cut off, without its newline, and is dropped
    // here.
    if (!line.endsWith('\n')) {
        return;
    }
    const QString message = QString::fromUtf8(line).trimmed();
    if (!message.isEmpty() && onMessage) {
        onMessage(message);
    }
}
