/*
 * Talks to the desktop portal in coroutines that lead from a new session through the picker to a
 * PipeWire descriptor. select() creates the session, choose() makes the two requests inside it,
 * and ask() carries a single request from call to answer for both. The coroutines are static and
 * hold a QPointer, because the object can be destroyed during a wait; they test it again before
 * using it. m_openSessions holds the sessions still in use: watchSession() enters a path,
 * forgetSession() removes it, and openPipeWireRemote() refuses one that is not there.
 */
#include "platform/capture/ScreenCastPortal.h"

#include "foundation/Log.h"
#include "platform/capture/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRandomGenerator>

#include <QCoroDBusPendingCall>

namespace {

// Source types and cursor modes are bit sets of the portal's.
constexpr quint32 kMonitorSource = 1;
constexpr quint32 kWindowSource = 2;
constexpr quint32 kEmbeddedCursor = 2;

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage portalCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(PortalRequest::kPortalService, PortalRequest::kPortalPath,
                                                          ScreenCastPortal::kInterface, method);
    message.setArguments(arguments);
    return message;
}

QString errorText(const QDBusMessage &reply)
{
    return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

CaptureError portalError(const QString &step, const QString &detail)
{
    return CaptureError(QStringLiteral("the desktop portal %1: %2").arg(step, detail).toStdString());
}

// A portal's string or object path.
QString pathIn(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    // Any other type gives an empty string, on which select() works out the session's path from
    // its token instead.
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}

// A structure inside a variant arrives still packed, as a QDBusArgument, and its signature is
// checked before it is unpacked. 1920 and 1080 give that size; 0 and 1080, a missing value or
// another type give an empty one.
QSize sizeIn(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) {
        return {};
    }
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(ii)")) {
        return {};
    }
    int width = 0;
    int height = 0;
    argument.beginStructure();
    argument >> width >> height;
    argument.endStructure();
    return width > 0 && height > 0 ? QSize(width, height) : QSize();
}

// The first stream of a Start answer's "streams", a(ua{sv}).
std::optional<ScreenCastPortal::Selection> firstStreamIn(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) {
        return std::nullopt;
    }
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(ua{sv})")) {
        return std::nullopt;
    }
    std::optional<ScreenCastPortal::Selection> first;
    argument.beginArray();
    // Each entry is read to its end although only the first is kept, as reading is what brings the
    // loop to atEnd().
    while (!argument.atEnd()) {
        quint32 node = 0;
        QVariantMap properties;
        argument.beginStructure();
        argument >> node >> properties;
        argument.endStructure();
        if (!first) {
            // A stream without source_type reads as 0 and so counts as a screen.
            const bool isWindow = properties.value(QStringLiteral("source_type")).toUInt() == kWindowSource;
            first = ScreenCastPortal::Selection {.node = node,
                                                 .kind
                                                 = isWindow ? CaptureTarget::Kind::window : CaptureTarget::Kind::screen,
                                                 .size = sizeIn(properties.value(QStringLiteral("size")))};
        }
    }
    argument.endArray();
    return first;
}

// One request from the call to its answer. A call the portal turns down
// outright, or an answer that is not a grant, throws; a cancel is none.
QCoro::Task<std::optional<QVariantMap>> ask(QDBusConnection bus, QDBusMessage call, QString token, QString step,
                                            QString session = {})
{
    PortalRequest request(bus, token);
    // CreateSession has no session to pass yet. For the later requests, a session that ends while
    // the user is still choosing becomes a failed answer, so the wait ends and this throws.
    if (!session.isEmpty()) {
        request.endWithSession(session);
    }
    const QDBusMessage reply = co_await bus.asyncCall(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        throw portalError(step, errorText(reply));
    }
    if (!reply.arguments().isEmpty()) {
        request.follow(pathIn(reply.arguments().constFirst()));
    }
    const PortalRequest::Answer answer = co_await request.answer();
    switch (answer.outcome) {
    case PortalRequest::Outcome::granted: co_return answer.results;
    case PortalRequest::Outcome::cancelled: co_return std::nullopt;
    case PortalRequest::Outcome::failed: break;
    }
    throw portalError(step, QStringLiteral("refused"));
}

CaptureError portalGone()
{
    return CaptureError("the screen cast was closed");
}

} // namespace

ScreenCastPortal::ScreenCastPortal(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

// Sessions still open are ended: nothing of ours keeps casting.
ScreenCastPortal::~ScreenCastPortal()
{
    // closeSession() takes the path out of m_openSessions, so the loop runs over a copy; the copy
    // also keeps alive the string that is passed by reference.
    for (const QString &session : QSet<QString>(m_openSessions)) {
        closeSession(session);
    }
}

// The token becomes part of an object path, so it is kept to letters, digits and underscores. The
// counter sets apart the tokens of this object, the random number those of others on the same
// connection: a first call drawing 0x2af ends in 1_000002af.
QString ScreenCastPortal::nextToken()
{
    return QStringLiteral("plendix%1_%2")
        .arg(++m_tokenCounter)
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QCoro::Task<bool> ScreenCastPortal::isAvailable(QPointer<ScreenCastPortal> portal)
{
    if (!portal || !portal->m_bus.isConnected()) {
        co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(PortalRequest::kPortalService, PortalRequest::kPortalPath,
                                                       kPropertiesInterface, QStringLiteral("GetAll"));
    call.setArguments({kInterface});
    // The call gives up after 3000 ms with an error reply, which counts as no portal.
    const QDBusMessage reply = co_await portal->m_bus.asyncCall(call, 3000);
    if (!portal || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        co_return false;
    }
    const auto properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    // A portal that names no cursor modes stores 0, not none, so choose() does not ask again. A
    // failed call returns above and leaves the old value.
    portal->m_cursorModes = properties.value(QStringLiteral("AvailableCursorModes")).toUInt();
    co_return properties.value(QStringLiteral("version")).toUInt() > 0;
}

// A cancel in any of the three requests returns none and a failure throws; in both cases a session
// already created is closed. On success it stays open, and the caller ends it with closeSession().
QCoro::Task<std::optional<ScreenCastPortal::Selection>> ScreenCastPortal::select(QPointer<ScreenCastPortal> portal)
{
    if (!portal) {
        throw portalGone();
    }
    QDBusConnection bus = portal->m_bus;
    const QString sessionToken = portal->nextToken();
    QString token = portal->nextToken();
    QDBusMessage creating = portalCall(QStringLiteral("CreateSession"),
                                       {QVariantMap {{QStringLiteral("handle_token"), token},
                                                     {QStringLiteral("session_handle_token"), sessionToken}}});
    const std::optional<QVariantMap> created = co_await ask(bus, creating, token, QStringLiteral("session"));
    if (!created) {
        co_return std::nullopt;
    }
    QString session = pathIn(created->value(QStringLiteral("session_handle")));
    if (session.isEmpty()) {
        session = PortalRequest::handlePath(bus, QStringLiteral("session"), sessionToken);
    }
    // The destructor ran during the wait and could not know of this session, so it is closed from
    // here, over the copied connection.
    if (!portal) {
        QDBusMessage closing = QDBusMessage::createMethodCall(PortalRequest::kPortalService, session, kSessionInterface,
                                                              QStringLiteral("Close"));
        bus.asyncCall(closing);
        throw portalGone();
    }
    // Watched before the picker opens, so a session the desktop ends meanwhile is no longer in
    // m_openSessions at the check below.
    portal->watchSession(session);
    try {
        std::optional<Selection> chosen = co_await choose(portal, session);
        // choose() also returns none when the object was destroyed; testing the object first keeps
        // that from passing as a cancel.
        if (!portal || !portal->isSessionOpen(session)) {
            throw portalGone();
        }
        if (!chosen) {
            portal->closeSession(session);
        }
        co_return chosen;
    } catch (const CaptureError &) {
        if (portal) {
            portal->closeSession(session);
        }
        throw;
    }
}

QCoro::Task<std::optional<ScreenCastPortal::Selection>> ScreenCastPortal::choose(QPointer<ScreenCastPortal> portal,
                                                                                 QString session)
{
    QDBusConnection bus = portal->m_bus;
    // Tests whether the modes were ever read, not whether they are 0. The result of isAvailable()
    // is not needed: if the modes stay unknown, the cursor option is left out.
    if (!portal->m_cursorModes) {
        co_await isAvailable(portal);
        if (!portal) {
            co_return std::nullopt;
        }
    }
    // The two bits add up to 3, which offers screens and windows alike.
    QVariantMap sources {{QStringLiteral("types"), kMonitorSource | kWindowSource},
                         {QStringLiteral("multiple"), false}};
    // Asked for only when announced: modes 3 & 2 gives 2 and sets it, 1 & 2 gives 0 and leaves the
    // portal's default.
    if (portal->m_cursorModes.value_or(0) & kEmbeddedCursor) {
        sources.insert(QStringLiteral("cursor_mode"), kEmbeddedCursor);
    }
    QString token = portal->nextToken();
    sources.insert(QStringLiteral("handle_token"), token);
    QDBusMessage selecting
        = portalCall(QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(session)), sources});
    const std::optional<QVariantMap> selected = co_await ask(bus, selecting, token, QStringLiteral("sources"), session);
    if (!selected || !portal) {
        co_return std::nullopt;
    }
    // The token decides the path a request is answered on, so each request needs a new one.
    token = portal->nextToken();
    QDBusMessage starting = portalCall(QStringLiteral("Start"),
                                       {QVariant::fromValue(QDBusObjectPath(session)), QString(),
                                        QVariantMap {{QStringLiteral("handle_token"), token}}});
    const std::optional<QVariantMap> started = co_await ask(bus, starting, token, QStringLiteral("picker"), session);
    if (!started) {
        co_return std::nullopt;
    }
    std::optional<Selection> chosen = firstStreamIn(started->value(QStringLiteral("streams")));
    if (!chosen) {
        throw portalError(QStringLiteral("picker"), QStringLiteral("no stream was chosen"));
    }
    chosen->session = session;
    co_return chosen;
}

// This call is answered by its own reply and not through a request object, so it does not go
// through ask().
QCoro::Task<QDBusUnixFileDescriptor> ScreenCastPortal::openPipeWireRemote(QPointer<ScreenCastPortal> portal,
                                                                          QString session)
{
    if (!portal || !portal->isSessionOpen(session)) {
        throw portalGone();
    }
    QDBusMessage opening = portalCall(QStringLiteral("OpenPipeWireRemote"),
                                      {QVariant::fromValue(QDBusObjectPath(session)), QVariantMap()});
    const QDBusMessage reply = co_await portal->m_bus.asyncCall(opening);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        throw portalError(QStringLiteral("PipeWire connection"), errorText(reply));
    }
    // The session may have ended while the reply was on its way.
    if (!portal || !portal->isSessionOpen(session)) {
        throw portalGone();
    }
    const auto descriptor = reply.arguments().isEmpty()
        ? QDBusUnixFileDescriptor()
        : reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (!descriptor.isValid()) {
        throw portalError(QStringLiteral("PipeWire connection"), QStringLiteral("no descriptor"));
    }
    co_return descriptor;
}

void ScreenCastPortal::closeSession(const QString &session)
{
    if (!m_openSessions.contains(session)) {
        return;
    }
    // Forgotten before Close is sent, so the end we asked for is not told as sessionClosed.
    forgetSession(session);
    m_bus.asyncCall(QDBusMessage::createMethodCall(PortalRequest::kPortalService, session, kSessionInterface,
                                                   QStringLiteral("Close")));
}

void ScreenCastPortal::watchSession(const QString &session)
{
    m_openSessions.insert(session);
    m_bus.connect(PortalRequest::kPortalService, session, kSessionInterface, QStringLiteral("Closed"), this,
                  SLOT(onSessionClosed(QDBusMessage)));
}

void ScreenCastPortal::forgetSession(const QString &session)
{
    m_openSessions.remove(session);
    m_bus.disconnect(PortalRequest::kPortalService, session, kSessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
}

void ScreenCastPortal::onSessionClosed(const QDBusMessage &message)
{
    // One slot serves all sessions; the path the signal came from tells which one ended.
    const QString session = message.path();
    // A signal already on its way when we closed the session is dropped here.
    if (!m_openSessions.contains(session)) {
        return;
    }
    // Removed before the signal goes out, so a listener already finds isSessionOpen() false and
    // its closeSession() does nothing.
    forgetSession(session);
    Log::write(Log::Category::share, QStringLiteral("screen cast session closed by the desktop"));
    emit sessionClosed(session);
}
