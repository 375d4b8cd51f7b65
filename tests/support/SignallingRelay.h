#pragma once

#include <QTcpServer>
#include <QUrl>

// A room signals over ws only to this computer: across the impaired network
// (tests/mediaserver/impaired-network) its signalling is relayed from
// loopback to the double, byte for byte, while media goes straight across.
// A relayed connection ends when either side's does, as a direct one would.
class SignallingRelay
{
public:
    explicit SignallingRelay(QUrl target);

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort())); }

private:
    QUrl m_target;
    QTcpServer m_server;
};
