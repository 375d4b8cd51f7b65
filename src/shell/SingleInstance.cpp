#include "shell/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

constexpr int kHandOverWait = 2000;

bool isPrivateFolder(const QString &path)
{
    const QFileInfo folder(path);
    constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    return folder.isDir() && folder.ownerId() == QFileInfo(QDir::homePath()).ownerId()
        && (folder.permissions() & kOthers) == 0;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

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
    if (m_socketPath.isEmpty()) {
        return true;
    }
    QLocalSocket running;
    running.connectToServer(m_socketPath);
    if (running.waitForConnected(kHandOverWait)) {
        running.write(message.toUtf8().left(kLongestMessage) + '\n');
        running.waitForBytesWritten(kHandOverWait);
        running.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket left behind by a process that ended is taken
    // over.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        delete m_server;
        m_server = nullptr;
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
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
    if (!line.endsWith('\n')) {
        return;
    }
    const QString message = QString::fromUtf8(line).trimmed();
    if (!message.isEmpty() && onMessage) {
        onMessage(message);
    }
}
