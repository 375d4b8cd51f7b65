#pragma once

#include "platform/clock/Sleeper.h"

#include <QList>

#include <chrono>
#include <functional>

// Time that moves only when the engine waits: every wait ends on the next
// turn of the event loop with the clock moved on by its length, so a schedule
// of minutes runs in a moment and reads back exactly.
class VirtualClock
{
public:
    using Duration = std::chrono::milliseconds;

    Sleeper sleep();

    Duration now() const { return m_now; }
    // Every wait asked for, in order.
    const QList<Duration> &waits() const { return m_waits; }
    // Runs whenever a wait has moved the clock on, before the waiter resumes.
    std::function<void(Duration now)> onWait;

private:
    static QCoro::Task<> wait(VirtualClock *clock, Duration length);

    Duration m_now {0};
    QList<Duration> m_waits;
};
