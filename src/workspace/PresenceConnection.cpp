#include "workspace/PresenceConnection.h"

#include "foundation/Log.h"
#include "workspace/PresenceSocket.h"

#include <QMutexLocker>
#include <QWebSocket>

PresenceConnection::PresenceConnection()
    : m_spacing(this)
{
    m_spacing.setSingleShot(true);
    m_spacing.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_spacing, &QTimer::timeout, this, &PresenceConnection::readWaiting);
}

PresenceConnection::~PresenceConnection() = default;

void PresenceConnection::open(const QUrl &url)
{
    QMetaObject::invokeMethod(this, [this, url] { openHere(url); });
}

void PresenceConnection::send(const QString &text)
{
    QMetaObject::invokeMethod(this, [this, text] {
        if (m_webSocket && m_webSocket->sendTextMessage(text) < text.toUtf8().size()) {
            Log::write(Log::Category::presence, QStringLiteral("send failed: ") + m_webSocket->errorString());
        }
    });
}

// A connection still opening is cut without a close frame, which would reach
// the service in the middle of its handshake.
void PresenceConnection::close()
{
    QMetaObject::invokeMethod(this, [this] {
        if (!m_webSocket) {
            return;
        }
        QObject::disconnect(m_webSocket, nullptr, this, nullptr);
        m_spacing.stop();
        if (m_webSocket->state() == QAbstractSocket::ConnectedState) {
            m_webSocket->close(QWebSocketProtocol::CloseCodeGoingAway);
        } else {
            m_webSocket->abort();
        }
    });
}

QList<PresenceFrame> PresenceConnection::takeFrames()
{
    QMutexLocker lock(&m_outboxLock);
    return std::exchange(m_outbox, {});
}

void PresenceConnection::openHere(const QUrl &url)
{
    auto *webSocket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    webSocket->setMaxAllowedIncomingFrameSize(PresenceSocket::kLargestMessageBytes);
    webSocket->setMaxAllowedIncomingMessageSize(PresenceSocket::kLargestMessageBytes);
    m_webSocket = webSocket;
    QObject::connect(webSocket, &QWebSocket::connected, this, &PresenceConnection::connected);
    QObject::connect(webSocket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { receive(text); });
    QObject::connect(webSocket, &QWebSocket::binaryMessageReceived, this,
                     [this](const QByteArray &bytes) { receive(QString::fromUtf8(bytes)); });
    // The service's close frame arrives before the connection ends; without
    // one the connection was simply lost.
    QObject::connect(webSocket, &QWebSocket::aboutToClose, this, [this] { m_closeFrameReceived = true; });
    // A refused handshake is reported as an error while the connection may
    // stay open; cutting it turns the refusal into a loss that is retried.
    QObject::connect(webSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [webSocket] {
        if (webSocket->state() != QAbstractSocket::ConnectedState) {
            webSocket->abort();
        }
    });
    QObject::connect(webSocket, &QWebSocket::disconnected, this, &PresenceConnection::handleDisconnected);
    webSocket->open(url);
}

// Past the bound, everything waiting is read before the socket is read again,
// so that the service's sending waits on this computer's reading.
void PresenceConnection::receive(QString text)
{
    m_inbox.push(std::move(text));
    if (m_inbox.size() > kInboxBound) {
        readAll();
        return;
    }
    scheduleReading();
}

// Reading waits for the next turn of the event loop, in which the socket
// hands over whatever else has arrived meanwhile: a newer snapshot among it
// saves reading the older one.
void PresenceConnection::scheduleReading()
{
    if (m_readingScheduled) {
        return;
    }
    m_spacing.stop();
    m_readingScheduled = true;
    QMetaObject::invokeMethod(this, &PresenceConnection::readWaiting, Qt::QueuedConnection);
}

void PresenceConnection::readWaiting()
{
    m_readingScheduled = false;
    if (m_inbox.isEmpty()) {
        return;
    }
    if (m_inbox.holdsOnlyASnapshot() && m_sinceSnapshot.isValid()) {
        const auto since = std::chrono::milliseconds(m_sinceSnapshot.elapsed());
        if (since < kSnapshotSpacing) {
            m_spacing.start(kSnapshotSpacing - since);
            return;
        }
    }
    readOne();
    if (!m_inbox.isEmpty()) {
        scheduleReading();
    }
}

void PresenceConnection::readOne()
{
    const std::optional<QString> text = m_inbox.take();
    std::optional<PresenceFrame> frame = m_reader.read(text->toUtf8());
    if (!frame) {
        return;
    }
    if (frame->snapshot) {
        m_sinceSnapshot.start();
    }
    handOver(std::move(*frame));
}

void PresenceConnection::readAll()
{
    while (!m_inbox.isEmpty()) {
        readOne();
    }
}

// The GUI thread is woken once for whatever gathers before it comes; a
// snapshot it has not taken yet is replaced by a newer one that follows it,
// and let go of here.
void PresenceConnection::handOver(PresenceFrame frame)
{
    PresenceFrame displaced;
    bool wasEmpty = false;
    {
        QMutexLocker lock(&m_outboxLock);
        wasEmpty = m_outbox.isEmpty();
        if (frame.snapshot && !wasEmpty && m_outbox.last().snapshot) {
            displaced = std::exchange(m_outbox.last(), std::move(frame));
        } else {
            m_outbox.append(std::move(frame));
        }
    }
    if (wasEmpty) {
        emit frameReady();
    }
}

void PresenceConnection::handleDisconnected()
{
    m_spacing.stop();
    readAll();
    emit closed(m_closeFrameReceived ? static_cast<int>(m_webSocket->closeCode()) : 0);
}
