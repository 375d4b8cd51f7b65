#pragma once

#include <QtGlobal>

// The arithmetic of the floating panel's row of tiles: how the panel's height
// sets the tile scale, how many tiles fit a width, and the width the panel
// wants for a number of tiles.
namespace FloatingLayout {

constexpr qreal kBaseTile = 169;
constexpr qreal kBaseGap = 18;
constexpr qreal kReferenceHeight = 260;
constexpr qreal kSmallestScale = 0.8;
constexpr qreal kLargestScale = 1.3;
constexpr int kMostTilesAtOnce = 4;
// 28 on each side of the row.
constexpr qreal kMarginsWithoutPager = 56;
// 28 on the left; then 14, the pager's 70 pt slot and 14 on the right.
constexpr qreal kMarginsWithPager = 126;
constexpr qreal kRowInset = 28;
constexpr qreal kPagerSlot = 70;
constexpr qreal kNarrowestAutoWidth = 320;
constexpr qreal kFitSlack = 1.5;

qreal scale(qreal height);
// The panel width that shows `visible` tiles (at least one).
qreal autoWidth(int visible, bool hasPagination, qreal scale);
// How many tiles fit in a row of that width; at least one.
int capacity(qreal width, qreal scale);
// How many tiles a panel of that size shows at once.
int visibleCount(int tiles, qreal width, qreal height);
// The width of k tiles (at least one) side by side.
qreal contentWidth(int tiles, qreal scale);

} // namespace FloatingLayout
