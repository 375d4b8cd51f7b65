/*
 * Plays a notification server on the session bus for tests. The constructor puts the object and
 * then the service name on a connection of its own. From then on Notify records what it is given,
 * the queries return preset values, and click, dismiss and CloseNotification send signals out on
 * the bus. Nothing is displayed or times out, and a record stays in the list after its
 * notification is closed.
 */
#include "shell/FakeNotificationServer.h"

#include "shell/NotificationCentre.h"

namespace {

const QString kConnectionName = QStringLiteral("fake-notification-server");

} // namespace

FakeNotificationServer::FakeNotificationServer()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName))
{
    // The object comes first, so that a client reacting to the name finds it ready to answer. If
    // that fails the name is not claimed, and m_isRegistered is false.
    m_isRegistered = m_bus.registerObject(NotificationCentre::kPath, this,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && m_bus.registerService(NotificationCentre::kService);
}

FakeNotificationServer::~FakeNotificationServer()
{
    m_bus.unregisterService(NotificationCentre::kService);
    m_bus.unregisterObject(NotificationCentre::kPath);
    // Drops the name of the connection, so that a later server can open a fresh one under it.
    QDBusConnection::disconnectFromBus(kConnectionName);
}

uint FakeNotificationServer::Notify(const QString &, uint replacesId, const QString &, const QString &summary,
                                    const QString &body, const QStringList &actions, const QVariantMap &hints, int)
{
    // New ids start at 1, since 0 means that nothing is replaced. A first call gets 1, a call
    // replacing 1 gets 1 again, and the next new one gets 2.
    const uint id = replacesId != 0 ? replacesId : ++m_lastId;
    m_shown.append(Shown {id, replacesId, summary, body, actions, hints});
    return id;
}

QStringList FakeNotificationServer::GetCapabilities() const
{
    return capabilities;
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion) const
{
    vendor = QStringLiteral("Plendix tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

void FakeNotificationServer::CloseNotification(uint id)
{
    // Reason 3 marks a close by request, as against the 2 that dismiss sends.
    emit NotificationClosed(id, 3);
}

void FakeNotificationServer::click(uint id, const QString &actionKey)
{
    emit ActionInvoked(id, actionKey);
}

void FakeNotificationServer::dismiss(uint id)
{
    emit NotificationClosed(id, 2);
}
