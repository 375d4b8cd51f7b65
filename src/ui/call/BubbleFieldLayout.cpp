/*
 * Divides a call's participants into pages and sizes the grid of bubbles on a page. Out-of-range
 * pages and counts are brought into range here, so callers may pass a page that no longer exists.
 */
#include "ui/call/BubbleFieldLayout.h"

#include <algorithm>
#include <cmath>

namespace BubbleFieldLayout {

int lastPage(int participants)
{
    // Rounds up: kPageSize participants fill one page and one more starts a second, whose index is
    // 1.
    const int pages = (std::max(participants, 0) + kPageSize - 1) / kPageSize;
    return pages >= 2 ? pages - 1 : 0;
}

Range range(int page, int participants)
{
    if (participants < 1) {
        return {};
    }
    const int shown = std::clamp(page, 0, lastPage(participants));
    return {shown * kPageSize, std::min(participants, shown * kPageSize + kPageSize)};
}

Shape shapeForPage(int participants, int /*page*/)
{
    // The shape follows the whole party's size and ignores the page, so a part-filled last page
    // keeps the grid of the others.
    if (participants <= 1) {
        return {1, 1};
    }
    if (participants <= 3) {
        return {participants, 1};
    }
    if (participants == 4) {
        return {2, 2};
    }
    if (participants <= 9) {
        return {3, 3};
    }
    return {4, 4};
}

QList<QList<int>> rows(const QList<int> &indices, int columns)
{
    QList<QList<int>> cut;
    if (columns <= 0) {
        return cut;
    }
    // mid() stops at the end of the list, so five indices in three columns give rows of three and
    // two.
    for (qsizetype start = 0; start < indices.size(); start += columns) {
        cut.append(indices.mid(start, columns));
    }
    return cut;
}

double bubbleSide(QSizeF field, Shape shape)
{
    // A line of n bubbles has n + 1 gaps, counting both ends. A field too small for the grid, even
    // one giving a negative side, still yields kSmallestSide.
    const double byHeight
        = (field.height() - kTopInset - kBottomInset - (shape.rows + 1) * kGap) / std::max(shape.rows, 1);
    const double byWidth = (field.width() - (shape.columns + 1) * kGap) / std::max(shape.columns, 1);
    return std::clamp(std::floor(std::min(byHeight, byWidth)), kSmallestSide, kLargestSide);
}

} // namespace BubbleFieldLayout
