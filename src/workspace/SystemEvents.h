#pragma once

#include <QDBusConnection>
#include <QObject>

// Events of the computer itself that the client reacts to. On Linux the wake
// comes from logind announcing the end of a sleep on the system bus; where
// there is no such bus (a container) it simply never comes.
class SystemEvents : public QObject
{
    Q_OBJECT

public:
    explicit SystemEvents(QObject *parent = nullptr);

    // Listens to logind on this bus; false when the bus is not there.
    bool watchLogind(QDBusConnection bus);

signals:
    void didWake();

private slots:
    void prepareForSleep(bool sleeping);
};
