/*
 * Turns each wait into a jump of the clock, recorded and announced before the coroutine yields.
 */
#include "support/VirtualClock.h"

#include <QCoroTimer>

Sleeper VirtualClock::sleep()
{
    // The sleeper holds a bare pointer: the clock must outlive it.
    return [this](Duration length) { return wait(this, length); };
}

QCoro::Task<> VirtualClock::wait(VirtualClock *clock, Duration length)
{
    clock->m_waits.append(length);
    clock->m_now += length;
    if (clock->onWait) {
        clock->onWait(clock->m_now);
    }
    co_await QCoro::sleepFor(Duration(0));
}
