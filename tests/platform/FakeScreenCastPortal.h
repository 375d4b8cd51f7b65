#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// One stream of a Start answer, as the portal marshals it: (ua{sv}).
struct FakePortalStream
{
    uint node = 0;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(FakePortalStream)

// A stream's size, (ii).
struct FakePortalSize
{
    int width = 0;
    int height = 0;
};
Q_DECLARE_METATYPE(FakePortalSize)

class FakeScreenCastPortal;

// A session object of the fake portal: the client closes it through here.
class FakePortalSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")

public:
    FakePortalSession(FakeScreenCastPortal *portal, QString path);

public slots:
    void Close();

private:
    FakeScreenCastPortal *m_portal;
    QString m_path;
};

// A screen cast portal on a connection of its own to the session bus, under
// the desktop portal's name, scripted step by step.
class FakeScreenCastPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableSourceTypes READ availableSourceTypes)
    Q_PROPERTY(uint AvailableCursorModes READ availableCursorModes)

public:
    // How one step of the conversation goes.
    struct Step
    {
        // The Response code: 0 granted, 1 cancelled, 2 ended otherwise.
        uint response = 0;
        // The call itself fails with a D-Bus error.
        bool failsCall = false;
        // No Response comes until the test sends one.
        bool holds = false;
    };

    explicit FakeScreenCastPortal(const QString &connectionName);
    ~FakeScreenCastPortal() override;

    // Takes the portal's name on the bus; false when it cannot.
    bool serve();
    // Leaves the bus, as a portal that crashed.
    void leave();

    Step createStep;
    Step selectStep;
    Step startStep;
    QList<FakePortalStream> streams {
        {.node = 42,
         .properties = {{QStringLiteral("source_type"), 2U},
                        {QStringLiteral("size"), QVariant::fromValue(FakePortalSize {1280, 720})}}}};
    uint cursorModes = 7;
    // Answers before its method reply leaves, which a client must not miss.
    bool answersBeforeReplying = false;
    // Request paths of the portal's own choosing, as older portals gave.
    bool choosesRequestPaths = false;

    // Method names in the order they were called, Close included.
    QStringList calls;
    QVariantMap lastSelectOptions;
    QStringList openSessions;
    QStringList closedSessions;
    // The portal's end of the last PipeWire connection handed out.
    int remotePeer = -1;

    // Ends a session as the desktop would (the user stopped the cast).
    void closeSessionFromOutside(const QString &session);
    // Sends the Response of the request a held step left waiting, with the
    // results the step would have given.
    void answerHeld(uint response);

    uint version() const { return 4; }
    uint availableSourceTypes() const { return 3; }
    uint availableCursorModes() const { return cursorModes; }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options);
    QDBusObjectPath SelectSources(const QDBusObjectPath &session, const QVariantMap &options);
    QDBusObjectPath Start(const QDBusObjectPath &session, const QString &parentWindow, const QVariantMap &options);
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath &session, const QVariantMap &options);

private:
    friend class FakePortalSession;
    QDBusObjectPath request(const Step &step, const QVariantMap &options, const QVariantMap &results);
    void respond(const QString &requestPath, uint response, const QVariantMap &results);
    QString senderPath(const QString &kind, const QString &token) const;
    void sessionClosedByClient(const QString &session);

    QString m_connectionName;
    QDBusConnection m_bus;
    int m_requestCounter = 0;
    QString m_heldRequest;
    QVariantMap m_heldResults;
};

QDBusArgument &operator<<(QDBusArgument &argument, const FakePortalStream &stream);
const QDBusArgument &operator>>(const QDBusArgument &argument, FakePortalStream &stream);
QDBusArgument &operator<<(QDBusArgument &argument, const FakePortalSize &size);
const QDBusArgument &operator>>(const QDBusArgument &argument, FakePortalSize &size);
