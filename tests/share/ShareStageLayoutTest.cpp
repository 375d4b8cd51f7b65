/*
 * Checks the geometry of a stage that shows several shares, as plain functions from sizes to
 * rectangles. gridRows picks how many tiles go in each row, and cellRects turns such a plan into
 * tile rectangles. stageRects gives the same as those two combined, unless a usable pin hands one
 * share the whole stage and makes thumbnails of the others. The expected numbers follow from a
 * margin of 16, a gap of 12 between tiles and a strip kept free on the right.
 */
#include "share/ShareStageLayout.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <ostream>

// Sits in the global namespace like QRectF itself, where googletest finds it by argument-dependent
// lookup; in the unnamed namespace below it would be missed.
inline void PrintTo(const QRectF &rect, std::ostream *out)
{
    *out << "(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height() << ")";
}

namespace {

using namespace ShareStageLayout;

const std::optional<QSizeF> wide = QSizeF(1920, 1080);

QList<std::optional<QSizeF>> widesOf(int count)
{
    return QList<std::optional<QSizeF>>(count, wide);
}

TEST(ShareStageLayoutTest, ContainsContentByItsAspect)
{
    struct Case
    {
        QSizeF container;
        QSizeF content;
        QRectF expected;
    };
    // The smaller of the two scales decides: 1000 x 1000 in 1600 x 900 scales by 0.9 to 900 x 900,
    // centred at x = (1600 - 900) / 2 = 350. Content without height cannot be scaled and takes the
    // whole container, and a negative container width counts as 0.
    const Case cases[] = {
        {{1600, 900}, {1000, 1000}, {350, 0, 900, 900}}, {{1600, 900}, {2000, 500}, {0, 250, 1600, 400}},
        {{1600, 900}, {16, 9}, {0, 0, 1600, 900}},       {{1600, 900}, {1000, 0}, {0, 0, 1600, 900}},
        {{0, 900}, {1000, 1000}, {0, 0, 0, 900}},        {{-5, 900}, {1000, 1000}, {0, 0, 0, 900}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(containedRect(c.container, c.content), c.expected) << c.container.width() << "x" << c.content.width();
    }
}

TEST(ShareStageLayoutTest, LaysRowsOfTilesBetweenTheMargins)
{
    EXPECT_EQ(cellRects({}, {1000, 700}, 260), QList<QRectF>());
    // The tile runs from 16 to 1000 - 260 = 740, hence 724 wide, and is 700 - 2 * 16 = 668 high.
    EXPECT_EQ(cellRects({1}, {1000, 700}, 260), QList<QRectF>({{16, 16, 724, 668}}));
    // Two rows of (668 - 12) / 2 = 328; a row of no tiles keeps its place.
    EXPECT_EQ(cellRects({2, 0}, {1000, 700}, 260), QList<QRectF>({{16, 16, 356, 328}, {384, 16, 356, 328}}));
    EXPECT_EQ(cellRects({0, 1}, {1000, 700}, 260), QList<QRectF>({{16, 356, 724, 328}}));
    // 270 - 260 - 16 is below zero, so the widths stop at 0, while the gap still moves the second
    // tile to 28.
    EXPECT_EQ(cellRects({2}, {270, 700}, 260), QList<QRectF>({{16, 16, 0, 668}, {28, 16, 0, 668}}));
}

TEST(ShareStageLayoutTest, PlansTheRowsThatShowTheMostPicture)
{
    struct Case
    {
        QSizeF container;
        QList<std::optional<QSizeF>> shares;
        double reservedRight;
        QList<int> expected;
    };
    // Five 16:9 shares in the 724 x 668 left by the margins cover about 367,000 square units as 2,
    // 2, 1 but about 234,000 as 3, 2. Shares of unknown or empty size still get a tile. Where the
    // margins leave no width or height, no plan shows any picture and a single row is the answer.
    const Case cases[] = {
        {{1000, 700}, {}, 260, {}},
        {{1000, 700}, widesOf(1), 0, {1}},
        {{1600, 500}, widesOf(2), 0, {2}},
        {{500, 1200}, widesOf(2), 0, {1, 1}},
        {{1000, 700}, widesOf(5), 260, {2, 2, 1}},
        {{1000, 700}, {std::nullopt, QSizeF(0, 10), wide, wide, wide}, 260, {2, 2, 1}},
        {{270, 700}, widesOf(3), 260, {3}},
        {{1000, 30}, widesOf(3), 0, {3}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(gridRows(c.container, c.shares, c.reservedRight), c.expected)
            << c.container.width() << "x" << c.container.height() << ", " << c.shares.size() << " shares";
    }
    // The two-row plan of five puts the longer row on top.
    EXPECT_EQ(gridRows({1600, 1000}, widesOf(5), 0), QList<int>({3, 2}));
}

TEST(ShareStageLayoutTest, PinnedShareFillsTheStageAboveItsThumbnails)
{
    // Thumbnails are 112 x 64 and 8 apart, and end 16 above the bottom: 700 - 16 - 64 = 620. The
    // result keeps the order of the shares, so the pinned one is at index 1.
    EXPECT_EQ(stageRects({1000, 700}, widesOf(3), 1, 260),
              QList<QRectF>({{16, 620, 112, 64}, {0, 0, 1000, 700}, {136, 620, 112, 64}}));

    // The nine thumbnails have to end at 600 - 260 = 340, so the last starts at 228 and the step
    // shrinks to (228 - 16) / 8 = 26.5, which makes them overlap.
    const QList<QRectF> ten = stageRects({600, 700}, widesOf(10), 0, 260);
    ASSERT_EQ(ten.size(), 10);
    EXPECT_EQ(ten.at(0), QRectF(0, 0, 600, 700));
    EXPECT_EQ(ten.at(1).x(), 16);
    EXPECT_EQ(ten.at(2).x(), 42.5);
    EXPECT_EQ(ten.at(3).x(), 69);
    EXPECT_EQ(ten.at(9).right(), 600 - 260);

    // Too narrow for any step: the thumbnails stack.
    const QList<QRectF> stacked = stageRects({200, 700}, widesOf(4), 3, 260);
    EXPECT_EQ(stacked.at(0).x(), 16);
    EXPECT_EQ(stacked.at(2).x(), 16);

    // 50 - 16 - 64 is negative, so y stops at 0.
    EXPECT_EQ(stageRects({1000, 50}, widesOf(2), 0, 260).at(1), QRectF(16, 0, 112, 64));
}

TEST(ShareStageLayoutTest, AnUnusablePinFallsBackToTheGrid)
{
    const QList<QRectF> grid = stageRects({1000, 700}, widesOf(3), std::nullopt, 260);
    EXPECT_EQ(grid, cellRects(gridRows({1000, 700}, widesOf(3), 260), {1000, 700}, 260));
    EXPECT_EQ(stageRects({1000, 700}, widesOf(3), 3, 260), grid);
    EXPECT_EQ(stageRects({1000, 700}, widesOf(3), -1, 260), grid);
    EXPECT_EQ(stageRects({1000, 700}, {}, 0, 260), QList<QRectF>());
}

} // namespace
