#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

// The paging and grid of the call window's bubble field: 16 bubbles make a
// page, and the grid is shaped for the whole party rather than for the rows
// one page happens to fill.
namespace BubbleFieldLayout {

inline constexpr int kPageSize = 16;
inline constexpr double kGap = 24;
inline constexpr double kTopInset = 30;
// Leaves the bottom band to the dock.
inline constexpr double kBottomInset = 120;
inline constexpr double kSmallestSide = 80;
inline constexpr double kLargestSide = 500;

struct Shape
{
    int columns = 1;
    int rows = 1;

    bool operator==(const Shape &) const = default;
};

// Half-open: the roster indices from `begin` up to, not including, `end`.
struct Range
{
    int begin = 0;
    int end = 0;

    bool operator==(const Range &) const = default;
};

// The last page there is for that many participants; 0 for none.
int lastPage(int participants);
// The indices shown on a page; a page past either end shows the nearest one.
Range range(int page, int participants);
Shape shapeForPage(int participants, int page);
// The list cut into rows of `columns`; the last row may be shorter.
QList<QList<int>> rows(const QList<int> &indices, int columns);
// One bubble's side in a field of that size, in whole points: the grid fills
// the field between the insets, within the smallest and largest side even when
// the grid then no longer fits.
double bubbleSide(QSizeF field, Shape shape);
// Where each bubble of a page stands in the field, in roster order: rows 24
// apart, bubbles 24 apart, each row and the block of filled rows centred
// between the insets.
QList<QRectF> frames(QSizeF field, int participants, int page);

} // namespace BubbleFieldLayout
