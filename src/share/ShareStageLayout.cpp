/*
 * Computes the rectangles of the share stage from sizes alone, keeping no state. Without a valid
 * pin, stageRects() lets gridRows() try each row count, measure the picture area it would show,
 * and lay out the best plan with the same cellRects() that was used for measuring. With a pin,
 * that share gets the whole container and the others a row of thumbnails.
 */
#include "share/ShareStageLayout.h"

#include <algorithm>

namespace ShareStageLayout {

namespace {

constexpr QSizeF kDefaultAspect {16, 9};

QSizeF aspectOf(const std::optional<QSizeF> &share)
{
    return share && share->width() > 0 && share->height() > 0 ? *share : kDefaultAspect;
}

QList<int> rowPlan(qsizetype shareCount, qsizetype rowCount)
{
    QList<int> rows;
    for (qsizetype row = 0; row < rowCount; ++row) {
        // The first rows take the remainder: 7 shares in 3 rows give 3, 2, 2.
        rows.append(int(shareCount / rowCount + (row < shareCount % rowCount ? 1 : 0)));
    }
    return rows;
}

double shownArea(const QList<QRectF> &tiles, const QList<std::optional<QSizeF>> &shares)
{
    double area = 0;
    for (qsizetype k = 0; k < tiles.size() && k < shares.size(); ++k) {
        const QRectF shown = containedRect(tiles.at(k).size(), aspectOf(shares.at(k)));
        area += shown.width() * shown.height();
    }
    return area;
}

} // namespace

QRectF containedRect(QSizeF container, QSizeF content)
{
    // A size without area has no aspect to divide by, so the container itself is returned, with
    // negative sides raised to 0.
    if (container.width() <= 0 || container.height() <= 0 || content.width() <= 0 || content.height() <= 0) {
        return {0, 0, std::max(container.width(), 0.0), std::max(container.height(), 0.0)};
    }
    const double contentAspect = content.width() / content.height();
    if (contentAspect > container.width() / container.height()) {
        // Wider content fills the width: 16:9 in 400 by 400 is 225 high and starts at y 87.5.
        const double height = container.width() / contentAspect;
        return {0, (container.height() - height) * 0.5, container.width(), height};
    }
    const double width = container.height() * contentAspect;
    return {(container.width() - width) * 0.5, 0, width, container.height()};
}

QList<QRectF> cellRects(const QList<int> &rows, QSizeF container, double reservedRight)
{
    if (rows.isEmpty()) {
        return {};
    }
    // kMargin is taken off on the left only; on the right reservedRight is the entire distance
    // kept.
    const double usableWidth = std::max(container.width() - kMargin - reservedRight, 0.0);
    const auto rowCount = double(rows.size());
    const double rowHeight
        = std::max((std::max(container.height() - 2 * kMargin, 0.0) - (rowCount - 1) * kGap) / rowCount, 0.0);
    QList<QRectF> tiles;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const int count = rows.at(row);
        // A row without tiles adds no rectangle but still takes its height.
        if (count <= 0) {
            continue;
        }
        const double tileWidth = std::max((usableWidth - (count - 1) * kGap) / count, 0.0);
        for (int column = 0; column < count; ++column) {
            tiles.append(QRectF(kMargin + column * (tileWidth + kGap), kMargin + double(row) * (rowHeight + kGap),
                                tileWidth, rowHeight));
        }
    }
    return tiles;
}

QList<int> gridRows(QSizeF container, const QList<std::optional<QSizeF>> &shares, double reservedRight)
{
    if (shares.isEmpty()) {
        return {};
    }
    if (reservedRight >= container.width() - kMargin || container.height() - 2 * kMargin <= 0) {
        return {int(shares.size())};
    }
    QList<int> best;
    double bestArea = -1;
    for (qsizetype rowCount = 1; rowCount <= shares.size(); ++rowCount) {
        const QList<int> plan = rowPlan(shares.size(), rowCount);
        const double area = shownArea(cellRects(plan, container, reservedRight), shares);
        // Strictly greater, so on a tie the plan with fewer rows stays.
        if (area > bestArea) {
            best = plan;
            bestArea = area;
        }
    }
    return best;
}

QList<QRectF> stageRects(QSizeF container, const QList<std::optional<QSizeF>> &shares,
                         std::optional<qsizetype> pinnedIndex, double reservedRight)
{
    if (shares.isEmpty()) {
        return {};
    }
    if (!pinnedIndex || *pinnedIndex < 0 || *pinnedIndex >= shares.size()) {
        return cellRects(gridRows(container, shares, reservedRight), container, reservedRight);
    }
    double step = kThumbnailStep;
    if (shares.size() >= 3) {
        // The other shares number size - 1, with size - 2 steps between them. For 6 shares, width
        // 600 and 16 reserved, the step is (600 - 16 - 16 - 112) / 4 = 114; below 112 the
        // thumbnails overlap.
        const double fitting
            = (container.width() - reservedRight - kMargin - kThumbnail.width()) / double(shares.size() - 2);
        step = std::clamp(fitting, 0.0, kThumbnailStep);
    }
    const double thumbnailTop = std::max(container.height() - kMargin - kThumbnail.height(), 0.0);
    QList<QRectF> rects;
    int thumbnail = 0;
    for (qsizetype index = 0; index < shares.size(); ++index) {
        if (index == *pinnedIndex) {
            rects.append(QRectF(0, 0, std::max(container.width(), 0.0), std::max(container.height(), 0.0)));
        } else {
            // Counted apart from index, so the pinned share leaves no gap in the row.
            rects.append(QRectF(QPointF(kMargin + thumbnail * step, thumbnailTop), kThumbnail));
            ++thumbnail;
        }
    }
    return rects;
}

} // namespace ShareStageLayout
