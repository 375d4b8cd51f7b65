/*
 * Checks that an alarm rings once when due and stays silent after being stopped, restarted or
 * destroyed. The first test drives it with a manual clock, the second with real time and the event
 * loop.
 */
#include "platform/clock/Alarm.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"

#include <QList>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

TEST(Alarm, OnASleeperRingsOnceAtItsTimeUnlessCalledOffOrReplaced)
{
    ManualClock clock;
    QList<Duration> rings;
    const auto ring = [&] { rings.append(clock.now()); };
    // Held in an optional so that reset() can destroy the alarm in the middle of a wait.
    std::optional<Alarm> alarm(std::in_place, clock.clock().sleep);

    alarm->start(100ms, ring);
    clock.advance(99ms);
    EXPECT_TRUE(rings.isEmpty());
    clock.advance(1ms);
    clock.advance(1s);
    EXPECT_EQ(rings, QList<Duration> {100ms}) << "once, at its time";

    alarm->start(100ms, ring);
    alarm->stop();
    clock.advance(1s);
    EXPECT_EQ(rings.size(), 1) << "called off";

    alarm->start(100ms, ring);
    clock.advance(50ms);
    // Restarted at 50 ms, the alarm is due at 150 ms. The 99 ms below lead to 149 ms, well past
    // the first wait's 100 ms.
    alarm->start(100ms, ring);
    clock.advance(99ms);
    EXPECT_EQ(rings.size(), 1) << "the first wait was replaced";
    clock.advance(1ms);
    EXPECT_EQ(rings, (QList<Duration> {100ms, clock.now()}));

    alarm->start(100ms, ring);
    alarm.reset();
    clock.advance(1s);
    EXPECT_EQ(rings.size(), 2) << "gone with the alarm";
}

TEST(Alarm, InRealTimeRingsOnceAndMayStartAgainFromItsRing)
{
    Alarm alarm;
    int rings = 0;
    // A named std::function, so that the lambda can pass itself to start() again.
    std::function<void()> ringThrice = [&] {
        if (++rings < 3) {
            alarm.start(0ms, ringThrice);
        }
    };
    alarm.start(1ms, ringThrice);
    ASSERT_TRUE(runUntil([&] { return rings == 3; }, 5s));

    alarm.start(0ms, [&] { ++rings; });
    alarm.stop();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(rings, 3) << "called off";
}

} // namespace
