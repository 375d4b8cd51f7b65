/*
 * Checks that the watch reports a compositing manager appearing and vanishing, and one that was
 * there before it. A test double plays the manager and exists for as long as its object lives.
 */
#include "platform/windowing/CompositorWatch.h"
#include "support/CompositingManagerDouble.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

TEST(CompositorWatch, FollowsACompositingManagerComingAndGoing)
{
    CompositorWatch watch;
    EXPECT_FALSE(watch.isCompositing()) << "a bare X server draws no translucency";
    QSignalSpy changes(&watch, &CompositorWatch::isCompositingChanged);

    auto manager = std::make_unique<CompositingManagerDouble>();
    // Waiting runs the event loop, so that the news can reach the watch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isCompositing(); }, 10000));
    manager.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.isCompositing(); }, 10000));
    EXPECT_EQ(changes.size(), 2);

    // Another one starting later is noticed as well.
    manager = std::make_unique<CompositingManagerDouble>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isCompositing(); }, 10000));
}

TEST(CompositorWatch, ARunningManagerIsSeenFromTheStart)
{
    // Declared before the watch, so it is already running when the watch is built. No events are
    // processed in between, so the constructor itself must find it.
    const CompositingManagerDouble manager;
    const CompositorWatch watch;
    EXPECT_TRUE(watch.isCompositing());
}
