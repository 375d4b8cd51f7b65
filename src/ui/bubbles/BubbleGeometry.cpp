/*
 * Derives a bubble's lengths and gradients from the fields of one BubbleGeometry, caching nothing,
 * so a changed field shows in the next call. Lengths are fractions of the diameter, many with a
 * floor or ceiling. For the glow, auraSpread() sets the extent, and the extent sets the gradient's
 * radius.
 */
#include "ui/bubbles/BubbleGeometry.h"

#include "foundation/OKLCH.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

BubbleGeometry::Stop stop(double location, double lightness, double chroma, double hue, double opacity = 1)
{
    return {location, OKLCH::color(lightness, chroma, hue), opacity};
}

} // namespace

double BubbleGeometry::turned(double hue, double offset)
{
    // fmod keeps the sign of its first argument, hence the correction: 300 + 80 gives 20, while 10
    // - 30 gives -20 and then 340.
    const double remainder = std::fmod(hue + offset, 360.0);
    return remainder < 0 ? remainder + 360.0 : remainder;
}

double BubbleGeometry::pulseAt(const QDateTime &moment)
{
    // The pulse counts from the first moment of 2001 (UTC), so every bubble
    // that speaks at once swells in step.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const double seconds = static_cast<double>(reference.msecsTo(moment)) / 1000.0;
    return std::sin(4 * seconds) * 0.5 + 0.5;
}

BubbleGeometry::ConicGradient BubbleGeometry::ringGradient() const
{
    // The first and last stops share one colour, so the sweep closes without a visible seam.
    return {turned(hue, 180),
            {stop(0, 0.75, 0.18, hue), stop(0.25, 0.75, 0.18, turned(hue, 80)), stop(0.5, 0.7, 0.16, turned(hue, 160)),
             stop(0.75, 0.7, 0.16, turned(hue, 240)), stop(1, 0.75, 0.18, hue)}};
}

BubbleGeometry::RadialGradient BubbleGeometry::fillGradient() const
{
    return {QPointF(0.3, 0.25),
            diameter,
            {stop(0, 0.78, 0.18, hue), stop(0.45, 0.55, 0.14, turned(hue, 60)), stop(1, 0.35, 0.1, turned(hue, 220))}};
}

BubbleGeometry::RadialGradient BubbleGeometry::hoverShade() const
{
    const PlendixColor black = PlendixColor::fromHex(QStringLiteral("#000000"));
    return {QPointF(0.5, 0.5), diameter * 0.5, {{0, black, 0.55}, {0.6, black, 0.25}, {1, black, 0}}};
}

double BubbleGeometry::ringWidth() const
{
    return std::min(diameter * (isHighlighted ? 0.018 : 0.012), 8.0);
}

double BubbleGeometry::auraSpread() const
{
    if (isSpeaking) {
        // Speaking takes precedence over the highlight. At diameter 200 the spread swings from
        // 28.4 at pulse 0 to 42.6 at pulse 1.
        return std::min(60.0, diameter * 0.142 + diameter * 0.071 * pulse);
    }
    return isHighlighted ? std::min(28.0, diameter * 0.083) : std::min(14.0, diameter * 0.036);
}

BubbleGeometry::RadialGradient BubbleGeometry::auraGradient() const
{
    const double centreOpacity = isSpeaking ? 0.55 + 0.25 * pulse : 0.25;
    return {
        QPointF(0.5, 0.5), auraExtent() / 2, {stop(0, 0.75, 0.18, hue, centreOpacity), stop(0.65, 0.75, 0.18, hue, 0)}};
}

double BubbleGeometry::rimChipDiameter() const
{
    return std::max(diameter * 0.224, 16.0);
}

double BubbleGeometry::rimChipInset() const
{
    // Half the chip is the floor, which keeps it within the square: below a diameter of about 55,
    // the smallest chip needs 8 points, more than the fraction gives.
    return std::max(diameter * 0.146, rimChipDiameter() / 2);
}

double BubbleGeometry::screenChipDiameter() const
{
    return std::max(diameter * 0.28, 20.0);
}

double BubbleGeometry::statusIconSize() const
{
    return std::max(diameter * 0.14, 12.0);
}

double BubbleGeometry::handFontSize() const
{
    return std::max(diameter * 0.18, 13.0);
}

double BubbleGeometry::reactionFontSize() const
{
    return diameter * 0.55;
}

double BubbleGeometry::labelFontSize() const
{
    return std::max(diameter * 0.085, 11.0);
}

double BubbleGeometry::hoverNameFontSize(qsizetype nameLength) const
{
    const double characters = static_cast<double>(std::max<qsizetype>(nameLength, 1));
    const double available = std::max(diameter - 20, 1.0);
    // Takes a character as half the font size wide and allows twice the available width. At
    // diameter 200, 60 characters give 360 / 30 = 12; 10 characters give 72, and the cap of 20
    // wins.
    const double size = std::min(2 * available / (0.5 * characters), diameter * 0.1);
    return std::min(std::max(size, 10.0), 30.0);
}
