/*
 * Turns a field size, a participant count and a page number into squares, keeping no state between
 * calls. frames() leads the work: range() picks the roster indices, shapeForPage() the grid,
 * bubbleSide() the square that grid has room for, and rows() the cut into lines, which frames()
 * then centres.
 */
#include "ui/callwindow/BubbleFieldLayout.h"

#include <algorithm>
#include <cmath>

namespace BubbleFieldLayout {

int lastPage(int participants)
{
    // Rounds up: 16 participants give 31 / 16 = 1 page, 17 give 32 / 16 = 2, so the last page is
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
    for (qsizetype start = 0; start < indices.size(); start += columns) {
        cut.append(indices.mid(start, columns));
    }
    return cut;
}

double bubbleSide(QSizeF field, Shape shape)
{
    const double byHeight
        = (field.height() - kTopInset - kBottomInset - (shape.rows + 1) * kGap) / std::max(shape.rows, 1);
    // One gap more than columns, as the outer edges get one too: 1000 wide with 3 columns leaves
    // (1000 - 96) / 3, floored to 301.
    const double byWidth = (field.width() - (shape.columns + 1) * kGap) / std::max(shape.columns, 1);
    return std::clamp(std::floor(std::min(byHeight, byWidth)), kSmallestSide, kLargestSide);
}

QList<QRectF> frames(QSizeF field, int participants, int page)
{
    const Range shown = range(page, participants);
    QList<int> indices;
    for (int index = shown.begin; index < shown.end; ++index) {
        indices.append(index);
    }
    const Shape shape = shapeForPage(participants, page);
    const double side = bubbleSide(field, shape);
    const QList<QList<int>> cut = rows(indices, shape.columns);
    const auto span = [side](qsizetype count) { return count * side + std::max<qsizetype>(count - 1, 0) * kGap; };
    // Counts the rows really filled, not shape.rows: 5 people are sized for a 3 by 3 grid but
    // centred as two rows.
    double top = kTopInset + (field.height() - kTopInset - kBottomInset - span(cut.size())) / 2;
    QList<QRectF> placed;
    for (const QList<int> &row : cut) {
        double left = (field.width() - span(row.size())) / 2;
        for (qsizetype column = 0; column < row.size(); ++column) {
            placed.append(QRectF(left, top, side, side));
            left += side + kGap;
        }
        top += side + kGap;
    }
    return placed;
}

} // namespace BubbleFieldLayout
