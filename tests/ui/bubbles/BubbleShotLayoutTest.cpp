/*
 * Checks the sizes of the photo controls on a bubble and the sentence spoken for each stage of
 * taking an avatar photo. The sizes follow from the diameter alone, and several build on the
 * rounded button size rather than on the diameter.
 */
#include "ui/bubbles/BubbleShotLayout.h"

#include "foundation/Localization.h"

#include <gtest/gtest.h>

namespace {

TEST(BubbleShotLayout, SizesFollowTheDiameterWithinTheirBounds)
{
    struct Case
    {
        double diameter;
        double button;
        double gap;
        double symbol;
        double shade;
        double countdown;
    };
    // The button is a fifth of the diameter, rounded and held between 24 and 56. The shade is the
    // button plus three gaps: 34 + 3 * 10 = 64 for 169. The countdown is 0.42 of the diameter, at
    // least 28.
    const Case cases[] = {
        {169, 34, 10, 19, 64, 70.98},
        {80, 24, 8, 13, 48, 33.6},
        {500, 56, 30, 31, 146, 210},
        // d / 5 = 24.5 rounds away from zero, to 25.
        {122.5, 25, 8, 14, 49, 51.45},
        {40, 24, 8, 13, 48, 28},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.diameter);
        const BubbleShotLayout layout {c.diameter};
        EXPECT_DOUBLE_EQ(layout.buttonSize(), c.button);
        EXPECT_DOUBLE_EQ(layout.gap(), c.gap);
        EXPECT_DOUBLE_EQ(layout.symbolSize(), c.symbol);
        EXPECT_DOUBLE_EQ(layout.shadeHeight(), c.shade);
        EXPECT_NEAR(layout.countdownSize(), c.countdown, 1e-9);
    }
    // The badge is 1.4 buttons wide with a radius of 0.4 buttons, so 34 gives 47.6 and 13.6.
    EXPECT_NEAR(BubbleShotLayout {169}.badgeSide(), 47.6, 1e-9);
    EXPECT_NEAR(BubbleShotLayout {169}.badgeRadius(), 13.6, 1e-9);
    EXPECT_NEAR(BubbleShotLayout {80}.badgeSide(), 33.6, 1e-9);
}

TEST(BubbleShotLayout, SaysWhereThePhotoStands)
{
    const Localization english(AppLanguage::en);
    const BubbleShot shot {QStringLiteral("data:image/jpeg;base64,AAAA"), {}};
    struct Case
    {
        BubbleShotState state;
        QString status;
    };
    // The idle state says nothing. In review the first flag leaves the question as it is, and the
    // second replaces it with the failure.
    const Case cases[] = {
        {BubbleShotState(), QString()},
        {BubbleShotState::countdown(2), QStringLiteral("Taking a photo in 2")},
        {BubbleShotState::review(shot, false, false), QStringLiteral("Keep this photo as your avatar?")},
        {BubbleShotState::review(shot, true, false), QStringLiteral("Keep this photo as your avatar?")},
        {BubbleShotState::review(shot, false, true), QStringLiteral("The photo could not be saved")},
        {BubbleShotState::saved(), QStringLiteral("Photo saved as your avatar")},
        {BubbleShotState::captureFailed(), QStringLiteral("No photo could be taken")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state.kindName().toStdString());
        EXPECT_EQ(BubbleShotLayout::spokenStatus(english, c.state), c.status);
    }
}

} // namespace
