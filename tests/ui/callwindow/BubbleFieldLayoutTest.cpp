/*
 * Checks the arithmetic that places call bubbles, without a window: participant counts become a
 * grid shape and a page range, the window size and shape give a bubble side, and frames() brings
 * these together as rectangles. The cases sit at the edges, such as 16 and 17 participants, where
 * a second page begins.
 */
#include "ui/callwindow/BubbleFieldLayout.h"

#include <gtest/gtest.h>

namespace {

using BubbleFieldLayout::Range;
using BubbleFieldLayout::Shape;

TEST(BubbleFieldLayout, ShapesTheGridForTheWholeParty)
{
    const QList<std::pair<int, Shape>> cases {{-1, {1, 1}}, {0, {1, 1}},  {1, {1, 1}},  {2, {2, 1}},
                                              {3, {3, 1}},  {4, {2, 2}},  {5, {3, 3}},  {9, {3, 3}},
                                              {10, {4, 4}}, {16, {4, 4}}, {17, {4, 4}}, {40, {4, 4}}};
    for (const auto &[participants, shape] : cases) {
        EXPECT_EQ(BubbleFieldLayout::shapeForPage(participants, 3), shape) << participants;
    }
}

TEST(BubbleFieldLayout, PagesHoldSixteenAndOutOfRangePagesShowTheNearest)
{
    struct Case
    {
        int page;
        int participants;
        Range range;
    };
    // Each range is half-open, first index then one past the last. Of 40 participants page 2 is
    // the last and holds {32, 40}, so page 5 gets that range too, and page −1 gets page 0.
    const QList<Case> cases {
        {0, 0, {0, 0}},   {2, 0, {0, 0}},    {0, 1, {0, 1}},    {0, 16, {0, 16}},  {1, 16, {0, 16}},
        {0, 17, {0, 16}}, {1, 17, {16, 17}}, {5, 40, {32, 40}}, {-1, 40, {0, 16}},
    };
    for (const Case &each : cases) {
        EXPECT_EQ(BubbleFieldLayout::range(each.page, each.participants), each.range)
            << each.page << " of " << each.participants;
    }
    EXPECT_EQ(BubbleFieldLayout::lastPage(0), 0);
    EXPECT_EQ(BubbleFieldLayout::lastPage(16), 0);
    EXPECT_EQ(BubbleFieldLayout::lastPage(17), 1);
    EXPECT_EQ(BubbleFieldLayout::lastPage(33), 2);
}

TEST(BubbleFieldLayout, CutsRowsOfTheColumnCountWithAShorterLastRow)
{
    EXPECT_EQ(BubbleFieldLayout::rows({0, 1, 2, 3, 4}, 3), (QList<QList<int>> {{0, 1, 2}, {3, 4}}));
    EXPECT_EQ(BubbleFieldLayout::rows({0, 1, 2, 3}, 2), (QList<QList<int>> {{0, 1}, {2, 3}}));
    EXPECT_TRUE(BubbleFieldLayout::rows({}, 3).isEmpty());
    EXPECT_TRUE(BubbleFieldLayout::rows({0, 1}, 0).isEmpty());
}

TEST(BubbleFieldLayout, SidesFillTheFieldWithinEightyToFiveHundred)
{
    // 668 − 30 − 120 − 48 = 470 high, 1184 − 48 = 1136 wide.
    EXPECT_EQ(BubbleFieldLayout::bubbleSide({1184, 668}, {1, 1}), 470);
    // (800 − 150 − 96) / 3 = 184.67, (1000 − 96) / 3 = 301.33: whole points.
    EXPECT_EQ(BubbleFieldLayout::bubbleSide({1000, 800}, {3, 3}), 184);
    // The height alone would give a negative side: 200 − 150 − 48 − 72 for three gaps is −70.
    EXPECT_EQ(BubbleFieldLayout::bubbleSide({200, 200}, {4, 4}), 80) << "too small a window still gets 80";
    EXPECT_EQ(BubbleFieldLayout::bubbleSide({4000, 3000}, {1, 1}), 500);
}

TEST(BubbleFieldLayout, FramesCentreEachRowAndTheFilledRowsBetweenTheInsets)
{
    EXPECT_EQ(BubbleFieldLayout::frames({1184, 668}, 1, 0), QList<QRectF> {QRectF(357, 54, 470, 470)});
    // Five in a 3 × 3 grid of 184: two rows, 392 high, the second one shorter.
    const QList<QRectF> five {QRectF(200, 159, 184, 184), QRectF(408, 159, 184, 184), QRectF(616, 159, 184, 184),
                              QRectF(304, 367, 184, 184), QRectF(512, 367, 184, 184)};
    // Across: 3 × 184 + 2 × 24 = 600, so the first row starts at (1000 − 600) / 2 = 200; the row
    // of two is 392 wide and starts at 304. Down: the insets leave 650, and 30 + (650 − 392) / 2 =
    // 159.
    EXPECT_EQ(BubbleFieldLayout::frames({1000, 800}, 5, 0), five);
    EXPECT_EQ(BubbleFieldLayout::frames({1184, 668}, 17, 0).size(), 16);
    EXPECT_EQ(BubbleFieldLayout::frames({1184, 668}, 17, 1).size(), 1);
    EXPECT_TRUE(BubbleFieldLayout::frames({1184, 668}, 0, 0).isEmpty());
}

} // namespace
