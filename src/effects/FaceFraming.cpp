/*
 * Steers the zoomed crop from the last face set: targetCrop() works out where the crop should be,
 * and nextCrop(), called once per frame, moves the remembered crop part of the way there.
 * Detection is paced separately, so the crop keeps gliding between detections.
 */
#include "effects/FaceFraming.h"

#include <algorithm>
#include <cmath>

double FaceFraming::zoom(double faceHeight)
{
    if (faceHeight <= 0.01) {
        return 1.8;
    }
    // A face 0.3 high gives 1.4; one of 0.21 would need 2 and is held at 1.8.
    return std::clamp(0.42 / faceHeight, 1.0, 1.8);
}

bool FaceFraming::takeDetectionTurn(double now)
{
    if (m_lastDetection && now - *m_lastDetection < kDetectionInterval) {
        return false;
    }
    // Only a granted turn moves the mark; if refusals did too, frames closer together than the
    // interval would never get another turn.
    m_lastDetection = now;
    return true;
}

std::optional<QRectF> FaceFraming::targetCrop(const QRectF &extent) const
{
    if (!m_face) {
        return std::nullopt;
    }
    const double z = zoom(m_face->height());
    const QSizeF size(extent.width() / z, extent.height() / z);
    const QPointF centre(extent.x() + extent.width() * m_face->center().x(),
                         extent.y() + extent.height() * m_face->center().y());
    // A zoom of at least 1 keeps the crop no larger than the picture, so it can always be pushed
    // back inside.
    const double x = std::min(std::max(centre.x() - size.width() / 2, extent.left()), extent.right() - size.width());
    const double y = std::min(std::max(centre.y() - size.height() / 2, extent.top()), extent.bottom() - size.height());
    const QRectF candidate(QPointF(x, y), size);
    if (m_framing && std::abs(candidate.center().x() - m_framing->center().x()) < kDeadBand * extent.width()
        && std::abs(candidate.center().y() - m_framing->center().y()) < kDeadBand * extent.height()
        && std::abs(candidate.width() - m_framing->width()) < kDeadBand * extent.width()) {
        // Returning the current crop makes nextCrop() step towards itself and stand still. At 1280
        // wide the band is about 15 pixels.
        return m_framing;
    }
    return candidate;
}

std::optional<QRectF> FaceFraming::nextCrop(const QRectF &extent)
{
    const std::optional<QRectF> target = targetCrop(extent);
    if (!target) {
        return std::nullopt;
    }
    const QRectF current = m_framing.value_or(*target);
    const auto step = [](double from, double to) { return from + (to - from) * kSmoothing; };
    m_framing = QRectF(step(current.x(), target->x()), step(current.y(), target->y()),
                       step(current.width(), target->width()), step(current.height(), target->height()));
    return m_framing;
}
