/*
 * Limits a decoded drawing message to drawable values: an opening is kept whole or refused, a
 * batch is filtered point by point, and other kinds pass unchanged.
 */
#include "share/PeerDrawing.h"

#include <cmath>

namespace PeerDrawing {

namespace {

bool isWithinReach(double coordinate)
{
    // Both ends are included: -0.5 and 1.5 pass, 1.51 does not.
    return std::isfinite(coordinate) && coordinate >= -kOutsideMargin && coordinate <= 1.0 + kOutsideMargin;
}

bool isWithinReach(const DrawingPoint &point)
{
    return isWithinReach(point.x) && isWithinReach(point.y);
}

} // namespace

std::optional<DrawingPayload> bounded(const DrawingPayload &payload)
{
    if (const auto *start = std::get_if<DrawingPayload::Stroke>(&payload.value)) {
        const bool isDrawable = std::isfinite(start->widthFactor) && start->widthFactor > 0.0
            && start->widthFactor <= kWidestFactor && isWithinReach(start->point);
        return isDrawable ? std::optional(payload) : std::nullopt;
    }
    if (const auto *points = std::get_if<DrawingPayload::Points>(&payload.value)) {
        QList<DrawingPoint> kept;
        std::copy_if(points->points.cbegin(), points->points.cend(), std::back_inserter(kept),
                     [](const DrawingPoint &point) { return isWithinReach(point); });
        // The batch is returned even when no point is left, so callers must accept an empty list.
        return DrawingPayload::points(points->strokeId, kept);
    }
    return payload;
}

} // namespace PeerDrawing
