#pragma once

#include "platform/clock/Clock.h"

#include <QList>

#include <chrono>
#include <coroutine>

// Time that moves only when a test moves it: waits end, in the order of
// their ends, as the clock passes them, and `now` reads back exactly what the
// test set. Waits still pending when the clock goes end with it.
class ManualClock
{
public:
    using Duration = std::chrono::milliseconds;

    ManualClock() = default;
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;
    ~ManualClock();

    // The clock must outlive whatever uses it.
    Clock clock();
    Duration now() const { return m_now; }
    void advance(Duration length);

private:
    struct Waiter
    {
        Duration end;
        std::coroutine_handle<> handle;
    };

    struct Until
    {
        ManualClock *clock;
        Duration end;

        bool await_ready() const { return clock->m_now >= end; }
        void await_suspend(std::coroutine_handle<> handle) { clock->m_waiters.append(Waiter {end, handle}); }
        void await_resume() const { }
    };

    static QCoro::Task<> wait(ManualClock *clock, Duration length);
    void wake(Duration upTo);

    Duration m_now {0};
    QList<Waiter> m_waiters;
};
