#pragma once

#include <QtGlobal>

// The rooms overview's pages: the rooms and, last of all, the create cell,
// six cells a page. The stored page is kept as it is while rooms come and
// go; the page shown is it clamped to the pages that exist.
struct RoomPager
{
    static constexpr int kCellsPerPage = 6;

    // Cells of the current page, as positions in the list of all cells
    // (rooms first, the create cell at position roomCount).
    struct Range
    {
        int start = 0;
        int end = 0;
        bool operator==(const Range &) const = default;
    };

    static int pageCount(int roomCount) { return (roomCount + 1 + kCellsPerPage - 1) / kCellsPerPage; }
    static int currentPage(int storedPage, int roomCount) { return qBound(0, storedPage, pageCount(roomCount) - 1); }
    static Range cells(int storedPage, int roomCount);
    // The cells of the fullest page, the first.
    static int fullestPageCells(int roomCount) { return qMin(kCellsPerPage, roomCount + 1); }
    // Whenever the create cell is not on the first page.
    static bool showsAddRoom(int roomCount) { return roomCount >= kCellsPerPage; }
};
