#pragma once

#include <QRectF>

#include <optional>

// Automatic face framing: a digital zoom that keeps the last face found in
// the picture, moving smoothly and standing still for small movements.
// Rectangles are in picture coordinates with the origin at the top left; the
// face is in fractions of the picture. Lives on the frame thread alone.
class FaceFraming
{
public:
    static constexpr double kDetectionInterval = 0.125; // seconds
    static constexpr double kSmoothing = 0.12;
    static constexpr double kDeadBand = 0.012;

    // 1 to 1.8: the face is made to fill 42 % of the picture's height.
    static double zoom(double faceHeight);

    // Whether a detection is due at `now` (seconds); marks it as done when
    // it is.
    bool takeDetectionTurn(double now);
    void setFace(const QRectF &face) { m_face = face; }
    const std::optional<QRectF> &face() const { return m_face; }

    // Where the crop heads for; none before the first face.
    std::optional<QRectF> targetCrop(const QRectF &extent) const;
    // The crop of this frame: 12 % of the way from the last crop to the
    // target (the target itself on the first frame); none before the first
    // face, which leaves the crop as it was.
    std::optional<QRectF> nextCrop(const QRectF &extent);

private:
    std::optional<double> m_lastDetection;
    std::optional<QRectF> m_face;
    std::optional<QRectF> m_framing;
};
