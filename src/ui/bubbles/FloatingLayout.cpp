/*
 * Stateless conversions between the panel's size, its tile scale and the number of tiles in the
 * row; capacity undoes what contentWidth computes.
 */
#include "ui/bubbles/FloatingLayout.h"

#include <algorithm>
#include <cmath>

namespace FloatingLayout {

qreal scale(qreal height)
{
    return std::min(std::max(height / kReferenceHeight, kSmallestScale), kLargestScale);
}

qreal contentWidth(int tiles, qreal scale)
{
    const int k = std::max(tiles, 1);
    return k * kBaseTile * scale + (k - 1) * kBaseGap * scale;
}

qreal autoWidth(int visible, bool hasPagination, qreal scale)
{
    const qreal content = contentWidth(visible, scale);
    if (hasPagination) {
        return std::ceil(content + kMarginsWithPager);
    }
    return std::max(std::ceil(content + kMarginsWithoutPager), kNarrowestAutoWidth);
}

int capacity(qreal width, qreal scale)
{
    const qreal tile = kBaseTile * scale;
    const qreal gap = kBaseGap * scale;
    if (tile <= 0 || width < tile) {
        return 1;
    }
    // A row of n tiles has n - 1 gaps, so one more gap makes the division even: at scale 1, width
    // 543 gives 562.5 / 187, which truncates to 3.
    return std::max(int(std::trunc((width + gap + kFitSlack) / (tile + gap))), 1);
}

int visibleCount(int tiles, qreal width, qreal height)
{
    if (tiles <= 0) {
        return 0;
    }
    const qreal s = scale(height);
    const int limit = std::min(tiles, kMostTilesAtOnce);
    const qreal tile = kBaseTile * s;
    const qreal gap = kBaseGap * s;
    const qreal rowWidth = width - kMarginsWithoutPager;
    int withoutPager = 1;
    if (tile > 0 && rowWidth >= tile) {
        withoutPager = std::clamp(int(std::trunc((rowWidth + gap + kFitSlack) / (tile + gap))), 1, limit);
    }
    // The pager's wider margins count only when some tiles stay hidden. With five tiles that is
    // certain, as the limit is four.
    if (withoutPager >= tiles) {
        return withoutPager;
    }
    return std::min(limit, capacity(width - kMarginsWithPager, s));
}

} // namespace FloatingLayout
