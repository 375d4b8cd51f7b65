#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the stage puts each screen share: a grid of tiles, or the pinned
// share filling the stage with thumbnails of the others along its bottom.
// Points in the stage's own space, origin top left, y downward.
namespace ShareStageLayout {

constexpr double kMargin = 16;
constexpr double kGap = 12;
constexpr QSizeF kThumbnail {112, 64};
constexpr double kThumbnailStep = 120;

// The largest rectangle of the content's aspect that fits the container,
// centred.
QRectF containedRect(QSizeF container, QSizeF content);
// The tiles of a grid whose row i holds rows[i] tiles, row by row.
QList<QRectF> cellRects(const QList<int> &rows, QSizeF container, double reservedRight);
// The tiles per row that show the most picture.
QList<int> gridRows(QSizeF container, const QList<std::optional<QSizeF>> &shares, double reservedRight);
// One rectangle per share, in the order of shares.
QList<QRectF> stageRects(QSizeF container, const QList<std::optional<QSizeF>> &shares,
                         std::optional<qsizetype> pinnedIndex, double reservedRight);

} // namespace ShareStageLayout
