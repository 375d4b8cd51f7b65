/*
 * Checks how a grid of room cards picks its columns and card size from the width, the height and
 * the number of cells it is given. The same layout object is then told to keep the full card
 * shape, and its sizes are read again.
 */
#include "ui/workspacewindow/RoomGridLayout.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(RoomGridLayout, MoreColumnsComeBeforeScrollingAndCardsAlwaysShareTheWholeWidth)
{
    struct Case
    {
        const char *what;
        qreal width;
        qreal height;
        int cells;
        int columns;
        // The cards' height, where it is not their full 19 : 15 shape.
        std::optional<qreal> flattenedTo = std::nullopt;
    };
    const Case cases[] = {
        {"two rows of three fit", 900, 600, 6, 3},
        {"under notices: a fourth column keeps both rows in sight", 900, 400, 6, 4},
        {"wider than the grid's most: as at its most", 1400, 400, 6, 4},
        {"a single row of few rooms", 900, 300, 2, 3},
        {"still too low for four columns: flatter cards", 900, 266, 6, 4, 125},
        {"a fourth column would squeeze the people: flatter cards", 636, 262, 6, 3, 123},
        {"nothing fits: the most columns that keep cards wide, at their flattest", 900, 100, 6, 4, 120},
    };
    for (const Case &c : cases) {
        RoomGridLayout layout;
        layout.setAvailableWidth(c.width);
        layout.setAvailableHeight(c.height);
        layout.setCellCount(c.cells);
        EXPECT_EQ(layout.columns(), c.columns) << c.what;
        const qreal gridWidth = std::min(c.width, RoomGridLayout::kMaximumWidth);
        // The columns and the gaps between them, one fewer than the columns, must add up to the
        // grid's width; the tolerance only allows for rounding.
        EXPECT_NEAR(layout.columns() * layout.cellWidth() + (layout.columns() - 1) * RoomGridLayout::kSpacing,
                    gridWidth, 1e-9)
            << c.what << ": the cards share the grid's width evenly";
        EXPECT_DOUBLE_EQ(layout.cellHeight(), c.flattenedTo.value_or(layout.cellWidth() * 15 / 19)) << c.what;
        // Keeping the full shape undoes any flattening: the case at 125 goes back to 15/19 of its
        // card width, even if the rows then no longer fit the height.
        layout.setKeepsFullShape(true);
        EXPECT_DOUBLE_EQ(layout.cellHeight(), layout.cellWidth() * 15 / 19) << c.what << ", knocking";
        // The least card width limits only columns added beyond the minimum; at the minimum count,
        // cards may be narrower.
        if (layout.columns() > RoomGridLayout::kLeastColumns) {
            EXPECT_GE(layout.cellWidth(), RoomGridLayout::kLeastCellWidth) << c.what;
        }
    }

    // Without a size the gaps must not push the card width below 0.
    RoomGridLayout unsized;
    unsized.setCellCount(6);
    EXPECT_EQ(unsized.columns(), 3) << "before the first layout";
    EXPECT_EQ(unsized.cellWidth(), 0);
    EXPECT_EQ(unsized.cellHeight(), 0);
}

} // namespace
