/*
 * Checks how rooms are split into pages of six cells, first in the pure arithmetic of RoomPager
 * and then in RoomCellsModel, which shows one page as its rows. The cell for creating a room comes
 * after the last room and takes up a place like any other. The model remembers the page the user
 * chose and shows the nearest one that exists, so a shrinking list does not lose the choice.
 */
#include "ui/workspacewindow/RoomPager.h"
#include "ui/workspacewindow/RoomCellsModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(RoomPager, SixCellsAPageWithTheCreateCellLast)
{
    struct Case
    {
        int rooms;
        int storedPage;
        int pageCount;
        int currentPage;
        RoomPager::Range cells;
        bool showsAddRoom;
    };
    // Pages hold rooms plus one create cell: 5 rooms make 6 cells and one page, 6 rooms make 7
    // cells and two. A range leaves out its end, so {6, 8} for 7 rooms is the seventh room at 6
    // and the create cell at 7. In these cases the extra add button shows just when there is more
    // than one page.
    const Case cases[] = {
        {0, 0, 1, 0, {0, 1}, false},
        {5, 0, 1, 0, {0, 6}, false},
        {6, 0, 2, 0, {0, 6}, true},
        {6, 1, 2, 1, {6, 7}, true},
        {7, 1, 2, 1, {6, 8}, true},
        {11, 1, 2, 1, {6, 12}, true},
        {12, 2, 3, 2, {12, 13}, true},
        // A stored page past the last one shows the last.
        {7, 2, 2, 1, {6, 8}, true},
        {0, 3, 1, 0, {0, 1}, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RoomPager::pageCount(c.rooms), c.pageCount) << c.rooms;
        EXPECT_EQ(RoomPager::currentPage(c.storedPage, c.rooms), c.currentPage) << c.rooms;
        EXPECT_EQ(RoomPager::cells(c.storedPage, c.rooms), c.cells) << c.rooms << " on " << c.storedPage;
        EXPECT_EQ(RoomPager::showsAddRoom(c.rooms), c.showsAddRoom) << c.rooms;
    }
}

// The same index gets the same key in each list, so the model can match the rooms of one list with
// those of the next.
QList<RoomCell> cellsOf(int count)
{
    QList<RoomCell> cells;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("R%1").arg(i);
        RoomCell cell;
        cell.key = id;
        cell.room.id = id;
        cell.room.name = id;
        cells.append(cell);
    }
    return cells;
}

QStringList keysOf(const RoomCellsModel &model)
{
    QStringList keys;
    for (int row = 0; row < model.rowCount(); ++row) {
        keys.append(model.data(model.index(row), RoomCellsModel::KeyRole).toString());
    }
    return keys;
}

TEST(RoomCellsModel, KeepsTheStoredPageWhileRoomsComeAndGo)
{
    RoomCellsModel model;
    // Twelve rooms and the create cell make 13 cells, so the third page holds the create cell
    // alone.
    model.setRoomCells(cellsOf(12));
    model.nextPage();
    model.nextPage();
    EXPECT_EQ(model.currentPage(), 2);
    EXPECT_EQ(keysOf(model), QStringList {RoomCell::kCreateKey});
    EXPECT_FALSE(model.canGoForward());

    // Eight cells fill only two pages, so page 1 is shown while page 2 stays stored.
    model.setRoomCells(cellsOf(7));
    EXPECT_EQ(model.pageCount(), 2);
    EXPECT_EQ(model.currentPage(), 1);
    EXPECT_EQ(keysOf(model), (QStringList {QStringLiteral("R6"), RoomCell::kCreateKey}));
    EXPECT_FALSE(model.canGoForward());
    EXPECT_TRUE(model.canGoBack());

    // Page 2 exists again and comes back without a call to nextPage().
    model.setRoomCells(cellsOf(13));
    EXPECT_EQ(model.currentPage(), 2);
    EXPECT_EQ(keysOf(model), (QStringList {QStringLiteral("R12"), RoomCell::kCreateKey}));

    // The buttons start from the page shown, not the one stored.
    model.setRoomCells(cellsOf(7));
    model.previousPage();
    EXPECT_EQ(model.currentPage(), 0);
    // With three pages again, a stored 2 would show; staying at 0 proves that previousPage()
    // replaced the stored page.
    model.setRoomCells(cellsOf(13));
    EXPECT_EQ(model.currentPage(), 0);
}

TEST(RoomCellsModel, ChangesReachViewsRowByRow)
{
    RoomCellsModel model;
    model.setRoomCells(cellsOf(4));
    // The spies start after the first fill, so they count only what the second list causes.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // R0 R1 R2 R3 becomes R3 R0 R1 R2 by the move; index 1 is then R0, which is renamed, and
    // removing index 2 drops R1. That leaves R3 R0 R2, and the signals below should number one
    // move, one change and one removal.
    QList<RoomCell> next = cellsOf(4);
    next.move(3, 0);
    next[1].room.name = QStringLiteral("Renamed");
    next.removeAt(2);
    model.setRoomCells(next);

    EXPECT_EQ(keysOf(model),
              (QStringList {QStringLiteral("R3"), QStringLiteral("R0"), QStringLiteral("R2"), RoomCell::kCreateKey}));
    EXPECT_EQ(model.data(model.index(1), RoomCellsModel::NameRole).toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(changed.count(), 1);
}

TEST(RoomCellsModel, ShowsFiveOccupantsAndCountsTheRest)
{
    RoomCellsModel model;
    QList<RoomCell> cells = cellsOf(1);
    for (int i = 0; i < 7; ++i) {
        cells[0].occupants.append({QStringLiteral("u%1").arg(i), QStringLiteral("User %1").arg(i), std::nullopt});
    }
    model.setRoomCells(cells);
    EXPECT_EQ(model.data(model.index(0), RoomCellsModel::OccupantsRole).toList().size(), 5);
    EXPECT_EQ(model.data(model.index(0), RoomCellsModel::OverflowCountRole).toInt(), 2);
}

} // namespace
