/*
 * Converts snap anchors to and from their names and to and from positions in an area. point()
 * gives the ideal centre, origin() turns it into a corner that respects the area's edges, and
 * nearest() goes the other way, from a panel's frame to an anchor.
 */
#include "ui/bubbles/SnapAnchor.h"

#include <algorithm>

namespace SnapAnchors {

namespace {

// Relies on the enum listing three anchors per row, left to right: bottomCentre is 4, so its
// column is 4 % 3 = 1 and its row 4 / 3 = 1. Reordering the enum would move the anchors.
int columnOf(SnapAnchor anchor)
{
    return int(anchor) % 3;
}

int rowOf(SnapAnchor anchor)
{
    return int(anchor) / 3;
}

} // namespace

QString name(SnapAnchor anchor)
{
    switch (anchor) {
    case SnapAnchor::topLeft: return QStringLiteral("topLeft");
    case SnapAnchor::topCentre: return QStringLiteral("topCentre");
    case SnapAnchor::topRight: return QStringLiteral("topRight");
    case SnapAnchor::bottomLeft: return QStringLiteral("bottomLeft");
    case SnapAnchor::bottomCentre: return QStringLiteral("bottomCentre");
    case SnapAnchor::bottomRight: return QStringLiteral("bottomRight");
    }
    return {};
}

std::optional<SnapAnchor> fromName(const QString &text)
{
    // The comparison is exact and case-sensitive; empty or unknown text ends in nullopt.
    for (const SnapAnchor anchor : kAll) {
        if (name(anchor) == text) {
            return anchor;
        }
    }
    return std::nullopt;
}

QPointF point(SnapAnchor anchor, const QRectF &area)
{
    return {area.left() + area.width() * kHorizontalFractions[columnOf(anchor)],
            area.top() + area.height() * kVerticalFractions[rowOf(anchor)]};
}

QPointF origin(SnapAnchor anchor, const QRectF &area, const QSizeF &panelSize)
{
    const QPointF centre = point(anchor, area);
    // In an area from 0 to 1000, a panel 300 wide at a left anchor would start at 80 - 150 = -70
    // and is moved to 0. The outer call decides when the panel does not fit: the right edge wins
    // here, the top edge below. std::clamp would be undefined in that case, as its bounds would
    // cross.
    const qreal x = std::min(std::max(centre.x() - panelSize.width() / 2, area.left()),
                             area.left() + area.width() - panelSize.width());
    const qreal y = std::max(
        std::min(centre.y() - panelSize.height() / 2, area.top() + area.height() - panelSize.height()), area.top());
    return {x, y};
}

SnapAnchor nearest(const QRectF &frame, const QRectF &area)
{
    const QPointF centre = frame.center();
    SnapAnchor best = SnapAnchor::topLeft;
    qreal bestDistance = -1;
    for (const SnapAnchor anchor : kAll) {
        const QPointF offset = point(anchor, area) - centre;
        // Squared distances sort the same way as real ones, so no square root is needed. The
        // starting value of -1 lets the first anchor in.
        const qreal distance = QPointF::dotProduct(offset, offset);
        if (bestDistance < 0 || distance < bestDistance) {
            best = anchor;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace SnapAnchors
