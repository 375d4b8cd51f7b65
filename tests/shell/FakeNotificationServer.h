/*
 * Declares a fake notification server with two sides: slots and signals for the client on D-Bus,
 * and plain methods for the test. The slots record or answer the client's calls, shown hands the
 * record to the test, and click and dismiss act as the user by emitting the signals a client
 * listens for.
 */
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A desktop notification server of our own on the test's private session
// bus: it keeps what it was asked to show and clicks on request.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        uint id = 0;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    FakeNotificationServer();
    ~FakeNotificationServer() override;

    // False when the object or the service name could not be registered. The constructor does not
    // report that itself, so a test should ask before relying on the server.
    bool isRegistered() const { return m_isRegistered; }
    const QList<Shown> &shown() const { return m_shown; }

    // Read anew at each GetCapabilities call, so a test can change the list before its client
    // asks.
    QStringList capabilities {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};

    void click(uint id, const QString &actionKey = QStringLiteral("default"));
    void dismiss(uint id);

public slots:
    // Slot names and argument types make up the D-Bus methods, so renaming or retyping one breaks
    // the clients' calls.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    QStringList GetCapabilities() const;
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion) const;
    void CloseNotification(uint id);

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    bool m_isRegistered = false;
    // Grows by one entry per Notify, replacements included.
    QList<Shown> m_shown;
    uint m_lastId = 0;
};
