#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// The room signals over ws only to this computer: across the impaired
// network its signalling is relayed from loopback to the double, byte for
// byte, while media goes straight across.
class SignallingRelay
{
public:
    explicit SignallingRelay(QUrl target)
        : m_target(std::move(target))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *inside = m_server.nextPendingConnection()) {
                auto *outside = new QTcpSocket(inside);
                outside->connectToHost(m_target.host(), quint16(m_target.port()));
                const auto pipe = [](QTcpSocket *from, QTcpSocket *to) {
                    QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
                    QObject::connect(from, &QTcpSocket::disconnected, to, &QTcpSocket::disconnectFromHost);
                };
                pipe(inside, outside);
                pipe(outside, inside);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort())); }

private:
    QUrl m_target;
    QTcpServer m_server;
};
