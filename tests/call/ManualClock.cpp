/*
 * Gives tests a clock whose time moves only through advance, which then resumes sleepers whose end
 * has come, earliest first and equal ends in their stored order.
 */
#include "call/ManualClock.h"

#include <algorithm>

ManualClock::~ManualClock()
{
    wake(Duration::max());
}

CallClock ManualClock::clock()
{
    return {
        .now = [this] { return m_now; },
        .sleep = [this](Duration length) { return wait(this, length); },
    };
}

void ManualClock::advance(Duration length)
{
    m_now += length;
    wake(m_now);
}

QCoro::Task<> ManualClock::wait(ManualClock *clock, Duration length)
{
    Until until {clock, clock->m_now + length};
    co_await until;
}

void ManualClock::wake(Duration upTo)
{
    std::stable_sort(m_waiters.begin(), m_waiters.end(),
                     [](const Waiter &a, const Waiter &b) { return a.end < b.end; });
    // Due waiters leave m_waiters before one resumes, so code run by resume can change that list
    // freely.
    QList<Waiter> due;
    while (!m_waiters.isEmpty() && m_waiters.first().end <= upTo) {
        due.append(m_waiters.takeFirst());
    }
    for (const Waiter &waiter : due) {
        waiter.handle.resume();
    }
}
