/*
 * Plays the desktop's screen cast portal on the session bus, so that a client can be tested
 * without a real desktop. Each call is recorded, then request() returns a request path, and the
 * outcome follows as a Response signal on that path, as the scripted step says. A client goes
 * through CreateSession, SelectSources, Start and OpenPipeWireRemote, and the last three are
 * refused unless their session is in openSessions. Sessions leave that list when the client closes
 * them or the test ends them from outside.
 */
#include "platform/FakeScreenCastPortal.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

FakePortalSession::FakePortalSession(FakeScreenCastPortal *portal, QString path)
    : QObject(portal)
    , m_portal(portal)
    , m_path(std::move(path))
{
}

void FakePortalSession::Close()
{
    m_portal->sessionClosedByClient(m_path);
}

// The order of the fields is the wire format, and the reading operator below must follow the same
// order.
QDBusArgument &operator<<(QDBusArgument &argument, const FakePortalStream &stream)
{
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FakePortalStream &stream)
{
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const FakePortalSize &size)
{
    argument.beginStructure();
    argument << size.width << size.height;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FakePortalSize &size)
{
    argument.beginStructure();
    argument >> size.width >> size.height;
    argument.endStructure();
    return argument;
}

FakeScreenCastPortal::FakeScreenCastPortal(const QString &connectionName)
    : m_connectionName(connectionName)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
    // QtDBus can marshal these types inside a QVariant only once they are registered. The list
    // needs its own registration besides that of its element.
    qDBusRegisterMetaType<FakePortalStream>();
    qDBusRegisterMetaType<QList<FakePortalStream>>();
    qDBusRegisterMetaType<FakePortalSize>();
}

FakeScreenCastPortal::~FakeScreenCastPortal()
{
    // Gives up the name and the object while the connection is still open. Disconnecting comes
    // last.
    leave();
    if (remotePeer >= 0) {
        ::close(remotePeer);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeScreenCastPortal::serve()
{
    // The object comes first, so a client that sees the name appear can call it at once. If that
    // fails, the name is not requested.
    return m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        && m_bus.registerService(kService);
}

void FakeScreenCastPortal::leave()
{
    m_bus.unregisterService(kService);
    m_bus.unregisterObject(kPath);
}

// Builds the path that a client can work out before it calls: the caller ":1.42" with the token
// "t" gives ".../request/1_42/t". It reads the current message, so it works only while a D-Bus
// call is being handled.
QString FakeScreenCastPortal::senderPath(const QString &kind, const QString &token) const
{
    QString sender = message().service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QLatin1Char('/') + kind + QLatin1Char('/') + sender + QLatin1Char('/') + token;
}

QDBusObjectPath FakeScreenCastPortal::request(const Step &step, const QVariantMap &options, const QVariantMap &results)
{
    // Once an error reply is sent, QtDBus ignores the return value, so the empty path never
    // reaches the caller.
    if (step.failsCall) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not allowed"));
        return {};
    }
    const QString path = choosesRequestPaths
        ? kPath + QStringLiteral("/request/old/r%1").arg(++m_requestCounter)
        : senderPath(QStringLiteral("request"), options.value(QStringLiteral("handle_token")).toString());
    // Only one request can be held at a time, as a second one would overwrite the path and results
    // kept for answerHeld().
    if (step.holds) {
        m_heldRequest = path;
        m_heldResults = results;
    } else if (answersBeforeReplying && !choosesRequestPaths) {
        // Sent from within the call, so the signal leaves before the method reply. This is limited
        // to paths the client can predict, since it could not yet be listening on one chosen here.
        respond(path, step.response, results);
    } else {
        // The zero timer fires when control is back in the event loop, after the reply has gone
        // out. The step is copied, so a script changed meanwhile does not alter this answer.
        QTimer::singleShot(0, this, [this, path, step, results] { respond(path, step.response, results); });
    }
    return QDBusObjectPath(path);
}

void FakeScreenCastPortal::respond(const QString &requestPath, uint response, const QVariantMap &results)
{
    QDBusMessage signal = QDBusMessage::createSignal(requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                                                     QStringLiteral("Response"));
    // Results go out only with a granted response, and any other code carries an empty map.
    signal << response << (response == 0 ? results : QVariantMap());
    m_bus.send(signal);
}

void FakeScreenCastPortal::answerHeld(uint response)
{
    respond(std::exchange(m_heldRequest, QString()), response, m_heldResults);
}

QDBusObjectPath FakeScreenCastPortal::CreateSession(const QVariantMap &options)
{
    calls.append(QStringLiteral("CreateSession"));
    const QString session
        = senderPath(QStringLiteral("session"), options.value(QStringLiteral("session_handle_token")).toString());
    // The session exists before its Response is sent, so the client can use or close it as soon as
    // it hears of it. A held step opens it too, while a refused or failing one does not.
    if (!createStep.failsCall && createStep.response == 0) {
        openSessions.append(session);
        m_bus.registerObject(session, new FakePortalSession(this, session), QDBusConnection::ExportAllSlots);
    }
    return request(createStep, options, {{QStringLiteral("session_handle"), session}});
}

QDBusObjectPath FakeScreenCastPortal::SelectSources(const QDBusObjectPath &session, const QVariantMap &options)
{
    calls.append(QStringLiteral("SelectSources"));
    // Noted before the session is checked, so the options of a refused call are visible as well.
    lastSelectOptions = options;
    if (!openSessions.contains(session.path())) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such session"));
        return {};
    }
    return request(selectStep, options, {});
}

QDBusObjectPath FakeScreenCastPortal::Start(const QDBusObjectPath &session, const QString &, const QVariantMap &options)
{
    calls.append(QStringLiteral("Start"));
    if (!openSessions.contains(session.path())) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such session"));
        return {};
    }
    return request(startStep, options, {{QStringLiteral("streams"), QVariant::fromValue(streams)}});
}

QDBusUnixFileDescriptor FakeScreenCastPortal::OpenPipeWireRemote(const QDBusObjectPath &session, const QVariantMap &)
{
    calls.append(QStringLiteral("OpenPipeWireRemote"));
    int pair[2] = {-1, -1};
    // The session is checked first, so a refused call creates no sockets. The pair is a plain
    // local connection with nothing behind it that speaks PipeWire.
    if (!openSessions.contains(session.path()) || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such session"));
        return {};
    }
    // Only the latest peer is kept, so the earlier one is closed before its number is overwritten.
    if (remotePeer >= 0) {
        ::close(remotePeer);
    }
    remotePeer = pair[1];
    // The descriptor object duplicates the number it is given, so the local copy has to be closed
    // separately.
    QDBusUnixFileDescriptor descriptor(pair[0]);
    ::close(pair[0]);
    return descriptor;
}

// Runs inside Close() of the very session it removes, so that object is only unregistered here and
// is deleted later with the portal, its parent.
void FakeScreenCastPortal::sessionClosedByClient(const QString &session)
{
    calls.append(QStringLiteral("Close"));
    openSessions.removeAll(session);
    closedSessions.append(session);
    m_bus.unregisterObject(session);
}

// Unlike a close by the client, this emits Closed and adds nothing to calls or closedSessions, so
// a test can tell the two apart.
void FakeScreenCastPortal::closeSessionFromOutside(const QString &session)
{
    openSessions.removeAll(session);
    m_bus.unregisterObject(session);
    QDBusMessage signal = QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                                     QStringLiteral("Closed"));
    signal << QVariantMap();
    m_bus.send(signal);
}
