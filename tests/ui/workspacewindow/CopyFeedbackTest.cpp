/*
 * Runs CopyFeedback on a ManualClock, whose sleep it is given, so time passes just through
 * advance().
 */
#include "ui/workspacewindow/CopyFeedback.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(CopyFeedback, EndsTwoSecondsAfterTheFirstOfQuickCopies)
{
    ManualClock clock;
    CopyFeedback feedback(clock.clock().sleep);
    EXPECT_FALSE(feedback.didCopy());
    feedback.copied();
    EXPECT_TRUE(feedback.didCopy());
    clock.advance(milliseconds(1500));
    // Copying again at 1.5 s does not extend the feedback, which still ends at 2 s.
    feedback.copied();
    EXPECT_TRUE(feedback.didCopy());
    clock.advance(milliseconds(499));
    EXPECT_TRUE(feedback.didCopy());
    clock.advance(milliseconds(1));
    EXPECT_FALSE(feedback.didCopy());
    // Reaches 3.5 s, when a wait begun by the second copy would end.
    clock.advance(milliseconds(1500));
    EXPECT_FALSE(feedback.didCopy());
}

TEST(CopyFeedback, AWaitThatOutlivesItsFeedbackTouchesNothing)
{
    ManualClock clock;
    auto feedback = std::make_unique<CopyFeedback>(clock.clock().sleep);
    feedback->copied();
    // The sleep is still pending when its owner goes.
    feedback.reset();
    clock.advance(milliseconds(2000));
}

} // namespace
