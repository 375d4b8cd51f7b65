#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

// The six places on a screen the floating panel snaps to. Geometry here is
// Qt's: y grows downward, so the top row sits near the area's top edge.
enum class SnapAnchor { topLeft, topCentre, topRight, bottomLeft, bottomCentre, bottomRight };

namespace SnapAnchors {

constexpr std::array<SnapAnchor, 6> kAll {SnapAnchor::topLeft,    SnapAnchor::topCentre,    SnapAnchor::topRight,
                                          SnapAnchor::bottomLeft, SnapAnchor::bottomCentre, SnapAnchor::bottomRight};
// By column: the anchor point's distance from the area's left edge, as a
// fraction of its width.
constexpr std::array<qreal, 3> kHorizontalFractions {0.08, 0.5, 0.92};
// By row: the anchor point's distance from the area's top edge, as a
// fraction of its height.
constexpr std::array<qreal, 2> kVerticalFractions {0.12, 0.88};

// The case name, as the panel's position is stored.
QString name(SnapAnchor anchor);
std::optional<SnapAnchor> fromName(const QString &name);

// Where the panel's centre goes for the anchor.
QPointF point(SnapAnchor anchor, const QRectF &area);
// The panel's top-left corner for the anchor, kept inside the area; a panel
// larger than the area keeps its top-right corner inside.
QPointF origin(SnapAnchor anchor, const QRectF &area, const QSizeF &panelSize);
// The anchor whose point is nearest the frame's centre; a tie goes to the
// earlier anchor.
SnapAnchor nearest(const QRectF &frame, const QRectF &area);

} // namespace SnapAnchors
