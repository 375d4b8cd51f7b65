/*
 * Runs the life of a presence connection as a chain of attempts. startAttempt() fetches a token
 * through run(), open() creates the connection on the receiving thread and sends "auth" once it is
 * connected, and the first "presence" frame counts as authentication. handleClose() then decides
 * by close code whether to wait and try again or to refuse for good. Tokens, frames and closes
 * arrive late and observers may call back in the middle of a step, so each step carries its
 * attempt's generation and stops when that is no longer the current one.
 */
#include "workspace/PresenceSocket.h"

#include "foundation/Log.h"
#include "service/APIClient.h"
#include "workspace/PresenceConnection.h"
#include "workspace/PresenceFrame.h"

#include <cmath>
#include <utility>

namespace {

const QString kMalformedURL = QStringLiteral("Malformed presence URL");
const QString kSessionInvalid = QStringLiteral("Your session is no longer valid. Sign in again.");
const QString kNoAccess = QStringLiteral("You do not have access to this workspace.");
const QString kRejected = QStringLiteral("The server rejected the connection request.");

// The service's close codes.
constexpr int kTokenRejected = 4001;
constexpr int kNoAccessCode = 4003;
constexpr int kRequestRejected = 4000;
constexpr int kServiceRestart = 1012;
// Ours, when a message passes the cap.
constexpr int kTooLarge = 1009;

static_assert(PresenceSocket::kLargestMessageBytes == 16 * 1024 * 1024, "the log line names the cap");

// A token refused this often in a row, with nothing authenticated in
// between, ends the retries: refreshing evidently does not help.
constexpr int kTokenRetries = 2;

// Rounds to the nearest millisecond, as a plain conversion would cut off: 0.5 s gives 500 ms.
std::chrono::milliseconds fromSeconds(double seconds)
{
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

void log(const QString &message)
{
    Log::write(Log::Category::presence, message);
}

} // namespace

PresenceSocket::PresenceSocket(QUrl baseURL, ForcingAccessTokenProvider accessToken, std::optional<Sleeper> sleep,
                               QObject *parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
    , m_accessToken(std::move(accessToken))
    , m_reconnectWait(sleep)
    , m_pingWait(sleep)
    , m_attemptDeadline(sleep)
{
    m_receivingThread.setObjectName(QStringLiteral("presence"));
    m_receivingThread.start();
}

// The thread deletes the connection let go of last as it finishes.
PresenceSocket::~PresenceSocket()
{
    // The teardown hands the connection over for deletion while the thread can still take it, and
    // wait() is needed because destroying a running QThread aborts the program.
    teardown();
    m_receivingThread.quit();
    m_receivingThread.wait();
}

std::optional<QUrl> PresenceSocket::socketURL(const QUrl &baseURL)
{
    if (!baseURL.isValid()) {
        return std::nullopt;
    }
    const QString scheme = baseURL.scheme().toLower();
    QUrl url = baseURL;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
        url.setScheme(QStringLiteral("wss"));
    } else if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) {
        url.setScheme(QStringLiteral("ws"));
    } else {
        return std::nullopt;
    }
    QString path = baseURL.path(QUrl::FullyEncoded);
    // One trailing slash goes, so that /api and /api/ both give /api/ws/presence.
    if (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    // The path is already percent-encoded, and setPath() by default would encode its percent signs
    // a second time; the tolerant mode takes them as they are.
    url.setPath(path + QStringLiteral("/ws/presence"), QUrl::TolerantMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

void PresenceSocket::connectTo(const QString &workspaceId)
{
    if (m_workspaceId == workspaceId) {
        // An attempt, a connection or a running wait for the same workspace is left alone, so that
        // repeated calls do not restart the back-off.
        if (m_status.kind != Status::Kind::idle && m_status.kind != Status::Kind::refused) {
            return;
        }
    } else {
        // A room belongs to its workspace and must not be announced in another.
        m_enteredRoomId.reset();
    }
    m_workspaceId = workspaceId;
    m_backoff = {};
    m_authFailures = 0;
    teardown();
    startAttempt();
}

void PresenceSocket::enter(const QString &roomId)
{
    // Stored first, because send() drops the event before authentication; authenticate() then
    // announces the room from here.
    m_enteredRoomId = roomId;
    send(QStringLiteral("enter"), {{QStringLiteral("roomId"), roomId}});
}

void PresenceSocket::leave(const QString &roomId)
{
    // Leaving a room other than the remembered one must not forget the one entered since.
    if (m_enteredRoomId == roomId) {
        m_enteredRoomId.reset();
    }
    send(QStringLiteral("leave"), {{QStringLiteral("roomId"), roomId}});
}

void PresenceSocket::send(const QString &event, const QMap<QString, QString> &payload)
{
    if (!m_connection) {
        return;
    }
    if (event != QLatin1String("auth") && !m_isAuthenticated) {
        return;
    }
    m_connection->send(PresenceFrame::write(event, payload));
}

void PresenceSocket::teardown()
{
    // A token request still under way cannot be called off; it finds its generation outdated when
    // it returns and ends.
    ++m_generation;
    m_reconnectWait.stop();
    m_pingWait.stop();
    m_attemptDeadline.stop();
    m_isAuthenticated = false;
    releaseConnection();
}

void PresenceSocket::stop()
{
    m_workspaceId.reset();
    m_enteredRoomId.reset();
    teardown();
    setStatus(Status::idle());
}

void PresenceSocket::restartAfterWake()
{
    if (!m_workspaceId || m_status.kind == Status::Kind::refused) {
        return;
    }
    m_backoff = {};
    // A connection may look alive after a sleep, so it is given up without asking for its state.
    teardown();
    startAttempt();
}

void PresenceSocket::startAttempt()
{
    if (!m_workspaceId) {
        return;
    }
    m_reconnectWait.stop();
    const quint64 generation = ++m_generation;
    setStatus(Status::connecting());
    // An observer of the status may have called stop() or connectTo() meanwhile. After stop()
    // there is no workspace left to dereference below.
    if (!isCurrent(generation)) {
        return;
    }
    run(this, generation, *m_workspaceId, m_accessToken, m_refreshTokenNextAttempt);
}

// The provider is held by value: a coroutine lambda's captures live in the
// function object, which must outlive the token request.
QCoro::Task<> PresenceSocket::run(QPointer<PresenceSocket> self, quint64 generation, QString workspaceId,
                                  ForcingAccessTokenProvider accessToken, bool forceRefresh)
{
    QString token;
    try {
        token = co_await accessToken(forceRefresh);
    } catch (const std::exception &error) {
        // The socket may have been destroyed during the wait for the token, so the pointer is
        // tested before anything of it is touched.
        if (self && self->isCurrent(generation)) {
            log(QStringLiteral("no access token (%1)").arg(QString::fromUtf8(error.what())));
            self->scheduleReconnect();
        }
        co_return;
    }
    if (!self || !self->isCurrent(generation)) {
        co_return;
    }
    // Cleared only once a token has come: if the request fails, the next attempt still asks for a
    // forced refresh.
    self->m_refreshTokenNextAttempt = false;
    self->open(generation, workspaceId, token);
}

void PresenceSocket::open(quint64 generation, const QString &workspaceId, const QString &accessToken)
{
    const std::optional<QUrl> url = socketURL(m_baseURL);
    if (!url) {
        // Refused instead of retried, as the base address would be just as unusable next time.
        setStatus(Status::refused(kMalformedURL));
        return;
    }
    // The token travels in the first frame: in the clear only on this machine.
    if (url->scheme() == QLatin1String("ws") && !APIClient::isLoopbackHost(*url)) {
        log(QStringLiteral("refusing an unencrypted presence connection to another machine"));
        setStatus(Status::refused(kMalformedURL));
        return;
    }
    m_isAuthenticated = false;
    // Created without a parent, since an object with one cannot be moved to another thread.
    auto *connection = new PresenceConnection;
    connection->moveToThread(&m_receivingThread);
    m_connection = connection;
    // With this as the context, the handlers run on the socket's own thread. A call queued before
    // the connection was let go may still be delivered, hence the generation test in each.
    QObject::connect(connection, &PresenceConnection::connected, this, [this, generation, workspaceId, accessToken] {
        if (isCurrent(generation)) {
            send(QStringLiteral("auth"),
                 {{QStringLiteral("accessToken"), accessToken}, {QStringLiteral("workspaceId"), workspaceId}});
        }
    });
    QObject::connect(connection, &PresenceConnection::frameReady, this, [this, generation] { takeFrames(generation); });
    QObject::connect(connection, &PresenceConnection::closed, this, [this, generation](int code) {
        if (isCurrent(generation)) {
            // Frames that came in before the close are handled first. Their observers may tear the
            // socket down or connect elsewhere, so the generation is tested again before the close
            // is acted on.
            takeFrames(generation);
            if (isCurrent(generation)) {
                handleClose(code);
            }
        }
    });
    // Both the deadline and the handlers are in place before the connection opens, so no early
    // signal is missed.
    m_attemptDeadline.start(fromSeconds(kAttemptDeadlineSeconds), [this] { attemptExpired(); });
    connection->open(*url);
}

void PresenceSocket::takeFrames(quint64 generation)
{
    // A close leaves the generation as it is but releases the connection, so both are tested.
    if (!isCurrent(generation) || !m_connection) {
        return;
    }
    // The list is held here by value, so the loop survives an observer that releases the
    // connection; handle() then skips the remaining frames.
    const QList<PresenceFrame> frames = m_connection->takeFrames();
    for (const PresenceFrame &frame : frames) {
        handle(generation, frame);
    }
}

void PresenceSocket::handle(quint64 generation, const PresenceFrame &frame)
{
    if (!isCurrent(generation)) {
        return;
    }
    // The service sends no separate consent that is waited for: the first "presence" frame stands
    // for it. The status changes before the frame is passed on, so observers learn of the
    // connection first.
    if (frame.event == QLatin1String("presence") && !m_isAuthenticated) {
        authenticate(generation);
        if (!isCurrent(generation)) {
            return;
        }
    }
    emit frameArrived(frame);
}

// The back-off starts again only once this connection has ended well (see
// handleClose): one that authenticates and is then sent more than it takes
// would otherwise be made again every half second, for as long as the
// workspace stays that large.
void PresenceSocket::authenticate(quint64 generation)
{
    m_attemptDeadline.stop();
    m_isAuthenticated = true;
    m_authFailures = 0;
    setStatus(Status::connected());
    if (!isCurrent(generation)) {
        return;
    }
    startPingLoop();
    // The service's side of a new connection knows nothing of the room, so it is entered again
    // each time.
    if (m_enteredRoomId) {
        send(QStringLiteral("enter"), {{QStringLiteral("roomId"), *m_enteredRoomId}});
    }
}

void PresenceSocket::handleClose(int code)
{
    log(QStringLiteral("socket closed with code %1").arg(code));
    m_pingWait.stop();
    m_attemptDeadline.stop();
    // Remembered for the back-off below, while the flag itself drops at once so that send()
    // discards events.
    const bool wasAuthenticated = std::exchange(m_isAuthenticated, false);
    releaseConnection();
    // Returns before the back-off is reset, so repeated closes of this kind move on through its
    // steps even though the connection had authenticated.
    if (code == kTooLarge) {
        log(QStringLiteral("a message over 16 MiB was refused; connecting again after a longer wait"));
        scheduleReconnect(Status::Cause::messageTooLarge);
        return;
    }
    if (wasAuthenticated) {
        m_backoff = {};
    }
    switch (code) {
    case kTokenRejected:
        // With two retries allowed, the first and second refusals in a row make the count 1 and 2
        // and try again with a refreshed token; the third makes it 3 and ends in refused.
        if (++m_authFailures > kTokenRetries) {
            setStatus(Status::refused(kSessionInvalid));
            return;
        }
        m_refreshTokenNextAttempt = true;
        scheduleReconnect();
        return;
    case kNoAccessCode: setStatus(Status::refused(kNoAccess)); return;
    case kRequestRejected: setStatus(Status::refused(kRejected)); return;
    case kServiceRestart:
        // An announced restart begins from the first step even if this connection never
        // authenticated.
        m_backoff = {};
        scheduleReconnect();
        return;
    // Also takes the 0 that attemptExpired() passes, which matches none of the codes above.
    default: scheduleReconnect();
    }
}

// No presence frame in time: the attempt counts as a lost connection.
void PresenceSocket::attemptExpired()
{
    log(QStringLiteral("no presence frame within %1 s of opening").arg(kAttemptDeadlineSeconds));
    handleClose(0);
}

// The wait starts before the status is told, so that an observer who tears
// the socket down in response also calls it off.
void PresenceSocket::scheduleReconnect(Status::Cause cause)
{
    if (!m_workspaceId) {
        return;
    }
    const double wait = m_backoff.next();
    m_reconnectWait.start(fromSeconds(wait), [this] { startAttempt(); });
    setStatus(Status::waitingToReconnect(wait, cause));
}

void PresenceSocket::startPingLoop()
{
    // Each ping starts the next wait, so the loop runs until teardown() or handleClose() stops
    // m_pingWait.
    m_pingWait.start(fromSeconds(kPingIntervalSeconds), [this] {
        send(QStringLiteral("ping"));
        startPingLoop();
    });
}

void PresenceSocket::setStatus(Status status)
{
    // Setting an equal status again neither logs nor signals.
    if (status == m_status) {
        return;
    }
    m_status = status;
    log(status.description());
    // Stored before it is signalled, so status() already agrees. The parameter is sent, not
    // m_status, which an observer may change while others are still being told.
    emit statusChanged(status);
}

void PresenceSocket::releaseConnection()
{
    if (!m_connection) {
        return;
    }
    // Disconnected first, so that closing on purpose is not reported back as a loss. deleteLater()
    // destroys the object on the receiving thread, where it lives.
    QObject::disconnect(m_connection, nullptr, this, nullptr);
    m_connection->close();
    m_connection->deleteLater();
    m_connection = nullptr;
}
