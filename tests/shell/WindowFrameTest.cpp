/*
 * Checks how a window frame is turned into text and back, and the two tests a frame can be put to:
 * whether it is large enough, and whether enough of it lies on a screen.
 */
#include "shell/WindowFrame.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(WindowFrame, WritesOriginThenSizeInNestedBraces)
{
    EXPECT_EQ(WindowFrame::toString(QRect(12, -40, 1184, 668)), QStringLiteral("{{12, -40}, {1184, 668}}"));
    EXPECT_EQ(WindowFrame::fromString(WindowFrame::toString(QRect(12, -40, 1184, 668))), QRect(12, -40, 1184, 668));
}

// Spaces between the parts are allowed and fractions are rounded: 10.4 gives 10, 20.6 gives 21 and
// 900.5 gives 901. A negative size or trailing text voids the whole frame.
TEST(WindowFrame, ReadsWhatItCanAndGivesAnEmptyFrameOtherwise)
{
    const struct
    {
        const char *text;
        QRect frame;
    } cases[] = {
        {"{{0, 0}, {920, 560}}", QRect(0, 0, 920, 560)},
        {" { {10.4,20.6} , {900.5,600} } ", QRect(10, 21, 901, 600)},
        {"{{0, 0}, {-920, 560}}", QRect()},
        {"{0, 0, 920, 560}", QRect()},
        {"", QRect()},
        {"{{0, 0}, {920, 560}} trailing", QRect()},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(WindowFrame::fromString(QString::fromUtf8(entry.text)), entry.frame) << entry.text;
    }
}

TEST(WindowFrame, FitsOnlyAFrameAtLeastAsLargeAsTheMinimumBothWays)
{
    // A frame of exactly this size passes; one pixel less in height fails, however wide it is.
    const QSize inCall(880, 560);
    EXPECT_TRUE(WindowFrame::fits(QRect(0, 0, 880, 560), inCall));
    EXPECT_FALSE(WindowFrame::fits(QRect(0, 0, 860, 800), inCall));
    EXPECT_FALSE(WindowFrame::fits(QRect(0, 0, 1200, 559), inCall));
    EXPECT_FALSE(WindowFrame::fits(QRect(), inCall));
}

TEST(WindowFrame, IsReachableOnlyWithItsTopEdgeAndEnoughOfItOnOneScreen)
{
    // The second screen ends at x = 3200, so a frame at 3150 shows 50 pixels; one at y = 1040
    // shows 40 of the first screen's 1080.
    const QList<QRect> screens {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const struct
    {
        const char *name;
        QRect frame;
        bool reachable;
    } cases[] = {
        {"on the first screen", QRect(100, 100, 1184, 668), true},
        {"across both", QRect(1500, 50, 1184, 668), true},
        {"on a screen since unplugged", QRect(3400, 100, 1184, 668), false},
        {"far to the left", QRect(-5000, 100, 1184, 668), false},
        {"title bar above the screen", QRect(100, -40, 1184, 668), false},
        {"a sliver at the right edge", QRect(3150, 100, 1184, 668), false},
        {"a sliver at the bottom", QRect(100, 1040, 1184, 668), false},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(WindowFrame::isReachable(entry.frame, screens), entry.reachable) << entry.name;
    }
    EXPECT_FALSE(WindowFrame::isReachable(QRect(100, 100, 1184, 668), {})) << "no screen at all";
}
