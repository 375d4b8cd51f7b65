/*
 * Listens on a loopback port the system picks and, for each client, opens a second socket to the
 * target and copies bytes both ways. All of it runs from signals, so the event loop must turn.
 */
#include "support/SignallingRelay.h"

#include <QTcpSocket>

SignallingRelay::SignallingRelay(QUrl target)
    : m_target(std::move(target))
{
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *inside = m_server.nextPendingConnection()) {
            // The outer socket is a child of the inner one and is deleted with it.
            auto *outside = new QTcpSocket(inside);
            outside->connectToHost(m_target.host(), quint16(m_target.port()));
            const auto pipe = [](QTcpSocket *from, QTcpSocket *to) {
                QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
                QObject::connect(from, &QTcpSocket::disconnected, to, &QTcpSocket::disconnectFromHost);
            };
            pipe(inside, outside);
            pipe(outside, inside);
            // A double that refuses or resets the connection is seen by the
            // room at once, not as a socket that never answers.
            QObject::connect(outside, &QTcpSocket::errorOccurred, inside, [inside](QAbstractSocket::SocketError error) {
                // A plain close is left to the disconnected handler, whose disconnectFromHost()
                // still sends what is waiting; abort() would drop it.
                if (error != QAbstractSocket::RemoteHostClosedError) {
                    inside->abort();
                }
            });
        }
    });
}
