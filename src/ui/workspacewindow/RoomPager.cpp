/*
 * Turns the stored page into a half-open range: page 5 with 13 rooms clamps to 2, giving 12 to 14.
 */
#include "ui/workspacewindow/RoomPager.h"

RoomPager::Range RoomPager::cells(int storedPage, int roomCount)
{
    const int cellCount = roomCount + 1;
    const int start = currentPage(storedPage, roomCount) * kCellsPerPage;
    if (start >= cellCount) {
        return {start, start};
    }
    return {start, qMin(start + kCellsPerPage, cellCount)};
}
