#include "platform/livekit/SignalClient.h"

#include "foundation/Log.h"
#include "platform/livekit/LiveKitProtocol.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>

namespace {

// Far above any real signalling message (an offer with many tracks is tens
// of kilobytes); a larger frame closes the socket.
constexpr qint64 kLargestFrame = 4 * 1024 * 1024;
constexpr qsizetype kMostHeldMessages = 256;
// Qt hands over every message the socket has buffered in one turn, and a
// busy or hostile server sends thousands at once: they are taken a slice of
// this long at a time, the event loop turning in between.
constexpr auto kSlice = std::chrono::milliseconds(10);
// What may wait to be taken. A server that keeps sending faster than this
// computer takes its messages would otherwise grow the queue without end.
constexpr qsizetype kMostWaitingBytes = 8 * kLargestFrame;

// The HTTP status a server turned the upgrade away with, or 0. Qt 6.4 keeps
// it nowhere but in its error text (QWebSocket has no reply or response
// headers, and its handshake options hold only subprotocols), a translatable
// "...: %1 (%2)." of the status and the server's reason phrase. So the status
// is the three-digit number standing alone in that text, whatever language
// Qt speaks: never part of a longer number, a word or a dotted address.
int refusedStatusOf(const QWebSocket &socket)
{
    static const QRegularExpression status(QStringLiteral("(?<![\\w.])[1-5]\\d\\d(?!\\w|\\.\\d)"));
    return status.match(socket.errorString()).captured().toInt();
}

// Why the server turned the upgrade away, by its HTTP status or by a close
// code a server chose to say so: the token, a room that is gone, or no room
// for another connection now.
std::optional<MediaDisconnectCause> refusalOf(const QWebSocket &socket)
{
    const int status = refusedStatusOf(socket);
    if (status == 401 || status == 403 || socket.closeCode() == 4401 || socket.closeCode() == 4403) {
        return MediaDisconnectCause::notPermitted;
    }
    if (status == 404) {
        return MediaDisconnectCause::roomDeleted;
    }
    if (status == 429 || status == 503) {
        return MediaDisconnectCause::serverBusy;
    }
    return std::nullopt;
}

// A join the server turned away without a reason, or that failed before it
// could answer, is a failed join to whoever asked.
MediaRoomError failedJoin(MediaRoomError::Kind kind, const QString &message)
{
    return MediaRoomError(kind, message, MediaDisconnectCause::joinFailure);
}

MediaRoomError refusedBy(const livekit::LeaveRequest &leave, const QString &message)
{
    const std::optional<MediaDisconnectCause> cause = LiveKitProtocol::causeOfLeave(leave.reason());
    return MediaRoomError(MediaRoomError::Kind::refused, message, cause.value_or(MediaDisconnectCause::joinFailure));
}

} // namespace

SignalClient::SignalClient(QObject *parent)
    : QObject(parent)
    , m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    m_socket->setMaxAllowedIncomingFrameSize(kLargestFrame);
    m_socket->setMaxAllowedIncomingMessageSize(kLargestFrame);
    m_joinTimer.setSingleShot(true);
    m_silenceTimer.setSingleShot(true);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &SignalClient::onBinaryMessage);
    connect(m_socket, &QWebSocket::disconnected, this, &SignalClient::onClosed);
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            onClosed();
        }
    });
    connect(m_socket, &QWebSocket::connected, this, [this] { m_joinTimer.start(); });
    connect(&m_joinTimer, &QTimer::timeout, this, [this] {
        settleJoin(failedJoin(MediaRoomError::Kind::timeout,
                              QStringLiteral("The media server did not answer the join in time")));
    });
    connect(&m_pingTimer, &QTimer::timeout, this, &SignalClient::sendPing);
    connect(&m_silenceTimer, &QTimer::timeout, this,
            [this] { reportLost(QStringLiteral("the media server stopped answering")); });
}

SignalClient::~SignalClient()
{
    close();
    // A queued report dies with this object, and with it the coroutine
    // awaiting the join: it hears now instead.
    if (m_settlePending) {
        m_settlePending = false;
        emit joinSettled();
    }
}

QCoro::Task<livekit::JoinResponse> SignalClient::join(QUrl url, QString token, Timeouts timeouts)
{
    QCoro::Task<> opening = open(std::move(url), std::move(token), timeouts);
    co_await std::move(opening);
    co_return *m_joinResponse;
}

QCoro::Task<> SignalClient::resume(QUrl url, QString token, Timeouts timeouts, LiveKitProtocol::KeepAlive keepAlive)
{
    m_resumedKeepAlive = keepAlive;
    QCoro::Task<> opening = open(std::move(url), std::move(token), timeouts);
    co_await std::move(opening);
}

QCoro::Task<> SignalClient::open(QUrl url, QString token, Timeouts timeouts)
{
    m_token = token;
    m_joining = true;
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    m_socket->open(request);
    // The connect timeout covers the handshake; the join timer starts once the
    // socket is up and is given the rest of the two together.
    m_joinTimer.setInterval(timeouts.join);
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    connect(&connectTimer, &QTimer::timeout, this, [this] {
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            settleJoin(failedJoin(MediaRoomError::Kind::timeout,
                                  QStringLiteral("The media server could not be reached in time")));
        }
    });
    connectTimer.start(timeouts.connect);
    const QPointer<SignalClient> self = this;
    co_await qCoro(this, &SignalClient::joinSettled);
    if (!self) {
        throw failedJoin(MediaRoomError::Kind::cancelled, QStringLiteral("The call was left while joining"));
    }
    if (m_failure) {
        const MediaRoomError failure = *m_failure;
        close();
        throw failure;
    }
}

void SignalClient::settleJoin(std::optional<MediaRoomError> failure)
{
    if (!m_joining) {
        return;
    }
    m_joining = false;
    m_joinTimer.stop();
    m_failure = failure;
    m_joined = !failure;
    announceSettled();
}

void SignalClient::announceSettled()
{
    // Whoever awaits the join resumes on a later turn, never inside a socket
    // callback or inside close().
    m_settlePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_settlePending) {
                m_settlePending = false;
                emit joinSettled();
            }
        },
        Qt::QueuedConnection);
}

void SignalClient::send(const livekit::SignalRequest &request)
{
    if (m_closed || m_socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    const std::string bytes = request.SerializeAsString();
    m_socket->sendBinaryMessage(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

void SignalClient::leave()
{
    livekit::SignalRequest request;
    request.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
    request.mutable_leave()->set_action(livekit::LeaveRequest::DISCONNECT);
    send(request);
    close();
}

void SignalClient::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_pingTimer.stop();
    m_silenceTimer.stop();
    m_joinTimer.stop();
    m_socket->disconnect(this);
    m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    if (m_joining) {
        m_joining = false;
        m_failure = failedJoin(MediaRoomError::Kind::cancelled, QStringLiteral("The join was given up"));
        announceSettled();
    }
    m_waiting = {};
    m_waitingBytes = 0;
}

void SignalClient::onBinaryMessage(const QByteArray &frame)
{
    if (m_joining) {
        settleJoinWith(frame);
    } else if (m_joined && !m_closed) {
        queueToTake(frame);
    }
}

void SignalClient::queueToTake(const QByteArray &frame)
{
    // Whatever it says, the server is there.
    m_silenceTimer.start();
    if (m_waitingBytes + frame.size() > kMostWaitingBytes) {
        reportLost(QStringLiteral("the media server sent more than could be taken"));
        return;
    }
    m_waiting.enqueue(frame);
    m_waitingBytes += frame.size();
    takeSliceLater();
}

void SignalClient::settleJoinWith(const QByteArray &frame)
{
    const std::optional<livekit::SignalResponse> read = LiveKitProtocol::signalResponseOf(frame);
    if (!read) {
        settleJoin(failedJoin(MediaRoomError::Kind::signalling,
                              QStringLiteral("The media server answered the join with something unreadable")));
        return;
    }
    const livekit::SignalResponse &response = *read;
    if (m_resumedKeepAlive) {
        if (settleResume(response)) {
            queueToTake(frame);
        }
        return;
    }
    if (response.has_join()) {
        m_joinResponse = response.join();
        startKeepAlive(LiveKitProtocol::keepAliveOf(response.join()));
        settleJoin(std::nullopt);
    } else if (response.has_leave()) {
        settleJoin(refusedBy(response.leave(), QStringLiteral("The media server refused the join")));
    } else {
        settleJoin(
            failedJoin(MediaRoomError::Kind::signalling, QStringLiteral("The media server did not start with a join")));
    }
}

void SignalClient::takeSliceLater()
{
    if (m_sliceQueued) {
        return;
    }
    m_sliceQueued = true;
    QMetaObject::invokeMethod(this, &SignalClient::takeSlice, Qt::QueuedConnection);
}

// In the order they came; what is left after the slice waits for a later
// turn.
void SignalClient::takeSlice()
{
    m_sliceQueued = false;
    const QDeadlineTimer sliceEnd(kSlice);
    const QPointer<SignalClient> self = this;
    while (!m_waiting.isEmpty()) {
        if (sliceEnd.hasExpired()) {
            takeSliceLater();
            return;
        }
        const QByteArray frame = m_waiting.dequeue();
        m_waitingBytes -= frame.size();
        take(frame);
        if (!self || m_closed) {
            return;
        }
    }
    // A drained queue keeps the room a burst grew in it; it is given back.
    m_waiting = {};
    if (m_closedBySocket) {
        reportLost(QStringLiteral("the signalling connection closed"));
    }
}

void SignalClient::take(const QByteArray &frame)
{
    const std::optional<livekit::SignalResponse> read = LiveKitProtocol::signalResponseOf(frame);
    if (!read) {
        Log::write(Log::Category::call, QStringLiteral("media server: an unreadable signalling message, ignored"));
        return;
    }
    const livekit::SignalResponse &response = *read;
    if (response.has_pong_resp()) {
        m_roundTrip = QDateTime::currentMSecsSinceEpoch() - response.pong_resp().last_ping_timestamp();
        m_heardPong = true;
        return;
    }
    if (response.has_pong()) {
        return;
    }
    if (response.has_refresh_token()) {
        m_token = QString::fromStdString(response.refresh_token());
        return;
    }
    if (!m_delivering) {
        if (m_held.size() >= kMostHeldMessages) {
            reportLost(QStringLiteral("the media server sent too much before the call was set up"));
            return;
        }
        m_held.append(response);
        return;
    }
    emit received(response);
}

// Whether the first message carries more than the resume's outcome.
bool SignalClient::settleResume(const livekit::SignalResponse &first)
{
    if (first.has_leave()) {
        settleJoin(refusedBy(first.leave(), QStringLiteral("The media server refused to resume the session")));
        return false;
    }
    startKeepAlive(*m_resumedKeepAlive);
    settleJoin(std::nullopt);
    return !first.has_reconnect();
}

void SignalClient::startDelivery()
{
    m_delivering = true;
    const QList<livekit::SignalResponse> held = std::exchange(m_held, {});
    const QPointer<SignalClient> self = this;
    for (const livekit::SignalResponse &response : held) {
        if (!self || m_closed) {
            return;
        }
        emit received(response);
    }
}

void SignalClient::onClosed()
{
    if (m_closed) {
        return;
    }
    if (m_joining) {
        settleJoin(joinFailureOfClosedSocket());
        return;
    }
    if (!m_joined) {
        return;
    }
    // What the server said before it closed comes first: a leave it sent
    // says why.
    m_closedBySocket = true;
    if (m_waiting.isEmpty()) {
        reportLost(QStringLiteral("the signalling connection closed"));
    }
}

// The server's words (as Qt passes them on) go into the message for the log;
// the cause says what the user is told.
MediaRoomError SignalClient::joinFailureOfClosedSocket() const
{
    const std::optional<MediaDisconnectCause> refusal = refusalOf(*m_socket);
    if (!refusal) {
        return failedJoin(MediaRoomError::Kind::signalling, QStringLiteral("The media server could not be reached"));
    }
    if (*refusal == MediaDisconnectCause::notPermitted) {
        return MediaRoomError(MediaRoomError::Kind::refused,
                              QStringLiteral("The media server did not accept the access token"), *refusal);
    }
    return MediaRoomError(
        MediaRoomError::Kind::refused,
        QStringLiteral("The media server refused the join (%1): %2").arg(describe(*refusal), m_socket->errorString()),
        *refusal);
}

void SignalClient::startKeepAlive(const LiveKitProtocol::KeepAlive &keepAlive)
{
    m_keepAlive = keepAlive;
    m_pingTimer.start(keepAlive.pingInterval);
    m_silenceTimer.setInterval(keepAlive.silence);
    m_silenceTimer.start();
    // The first goes at once: a server that took a resume shows at once
    // whether it answers.
    sendPing();
}

void SignalClient::sendPing()
{
    livekit::SignalRequest request;
    request.mutable_ping_req()->set_timestamp(QDateTime::currentMSecsSinceEpoch());
    request.mutable_ping_req()->set_rtt(m_roundTrip);
    send(request);
}

void SignalClient::reportLost(const QString &why)
{
    if (m_closed) {
        return;
    }
    close();
    emit lost(why);
}
