#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

// Runs the event loop until it has nothing left to do: every posted event,
// deferred deletion and readable socket handled, twice in a row with nothing
// new. A check that nothing happened moves its virtual clock past the moment
// in question and then runs this, instead of sleeping and hoping. False if
// the loop never went idle (something keeps posting work).
inline bool runUntilIdle()
{
    constexpr int kQuietRounds = 2;
    constexpr int kMaxRounds = 10000;
    int quiet = 0;
    for (int round = 0; round < kMaxRounds && quiet < kQuietRounds; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool handled = QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents);
        quiet = handled ? 0 : quiet + 1;
    }
    return quiet == kQuietRounds;
}

// Runs the event loop until the condition holds, for at most `patience`.
// Unlike QTest::qWaitFor, which sleeps a fixed slice between looks, it looks
// again as soon as anything has been handled.
inline bool runUntil(const std::function<bool()> &condition, std::chrono::milliseconds patience)
{
    const QDeadlineTimer deadline(patience);
    // Wakes the wait for events, so that the deadline is seen without any.
    QTimer tick;
    tick.start(std::chrono::milliseconds(20));
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
