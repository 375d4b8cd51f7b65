/*
 * Builds the fixed colours of the glass controls once, in the constructor, and works out a
 * control's fill and corner radius from its state and size.
 */
#include "ui/bubbles/GlassTokens.h"

#include "ui/kit/OKLCH.h"

#include <cmath>

namespace {

QColor oklch(double lightness, double chroma, double hue, double opacity = 1)
{
    const PlendixColor colour = OKLCH::color(lightness, chroma, hue);
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue), float(opacity));
}

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

} // namespace

GlassTokens::GlassTokens(QObject *parent)
    : QObject(parent)
    , m_pillFill(oklch(0.16, 0.012, 280, 0.78))
    , m_danger(oklch(0.58, 0.22, 28))
    , m_dangerHover(oklch(0.62, 0.22, 28))
    , m_badgeFill(oklch(0.65, 0.20, 28))
    , m_ink(oklch(0.97, 0.005, 280))
    , m_recordingDot(QColor::fromRgbF(1.0f, 0.352941f, 0.403922f))
    , m_shareBackdrop(QColor::fromRgbF(0.058824f, 0.066667f, 0.082353f))
{
}

QColor GlassTokens::fill(bool isActive, bool isDanger, bool isHovered) const
{
    // Danger is tested first, so a control that is both active and dangerous gets the danger
    // colour. The other fills are white, and hovering only raises the opacity: 0.04 to 0.10 when
    // idle, 0.18 to 0.22 when active.
    if (isDanger) {
        return isHovered ? m_dangerHover : m_danger;
    }
    if (isActive) {
        return white(isHovered ? 0.22 : 0.18);
    }
    return white(isHovered ? 0.10 : 0.04);
}

double GlassTokens::cornerRadius(double size, bool isSquare)
{
    // A square of size 44 gets 12.32 rounded to 12. A circle's half is not rounded, so size 45
    // gives 22.5.
    return isSquare ? std::round(size * 0.28) : size / 2;
}
