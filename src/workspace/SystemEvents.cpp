#include "workspace/SystemEvents.h"

SystemEvents::SystemEvents(QObject *parent)
    : QObject(parent)
{
}

// Naming logind's bus name makes the bus deliver only the signals that
// logind itself sends, not those of any other client on the bus.
bool SystemEvents::watchLogind(QDBusConnection bus)
{
    if (!bus.isConnected()) {
        return false;
    }
    return bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(prepareForSleep(bool)));
}

void SystemEvents::prepareForSleep(bool sleeping)
{
    if (!sleeping) {
        emit didWake();
    }
}
