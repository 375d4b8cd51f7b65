/*
 * Derives the measures and colours of glass controls from their state, keeping none of its own.
 * Surfaces and borders are white at varying opacity, pills, popovers and chevrons are the room
 * card colour at higher opacity, and danger fills and badges are opaque OKLCH colours.
 */
#include "ui/kit/GlassStyle.h"

#include "foundation/OKLCH.h"
#include "ui/kit/WebColors.h"

#include <cmath>

namespace {

QColor drawn(const PlendixColor &colour, double opacity = 1)
{
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue), float(opacity));
}

QColor fromOKLCH(double lightness, double chroma, double hue)
{
    return drawn(OKLCH::color(lightness, chroma, hue));
}

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QColor roomCard(double opacity)
{
    return drawn(Web::roomCard(), opacity);
}

} // namespace

GlassStyle::GlassStyle(QObject *parent)
    : QObject(parent)
{
}

double GlassStyle::cornerRadius(double size, bool isSquare)
{
    // A square of 44 gives 12.32, rounded to 12; a circle of 44 gives 22.
    return isSquare ? std::round(size * 0.28) : size / 2;
}

double GlassStyle::iconSize(double size, bool isSquare)
{
    // At size 40 the icon is 22 in a square and 20 in a circle.
    return size * (isSquare ? 0.55 : 0.5);
}

QColor GlassStyle::surfaceFill(bool isDanger, bool isActive, bool isHovered)
{
    // Danger is tested first, so a control that is both dangerous and active keeps the danger
    // fill.
    if (isDanger) {
        // The statics do each OKLCH conversion once, on the first danger fill asked for.
        static const QColor danger = fromOKLCH(0.58, 0.22, 28);
        static const QColor dangerHover = fromOKLCH(0.62, 0.22, 28);
        return isHovered ? dangerHover : danger;
    }
    if (isActive) {
        return white(isHovered ? 0.22 : 0.18);
    }
    return white(isHovered ? 0.10 : 0.04);
}

QColor GlassStyle::surfaceBorder(bool isDanger)
{
    return white(isDanger ? 0.25 : 0.04);
}

QColor GlassStyle::iconColour(bool isDanger, bool isActive)
{
    return isDanger || isActive ? QColor(Qt::white) : drawn(Web::inkOnCard());
}

QColor GlassStyle::pillFill()
{
    return roomCard(0.78);
}

QColor GlassStyle::popoverFill()
{
    return roomCard(0.92);
}

QColor GlassStyle::badgeFill()
{
    return fromOKLCH(0.65, 0.20, 28);
}

QColor GlassStyle::chevronFill()
{
    return roomCard(0.95);
}
