/*
 * Converts lightness, chroma and hue to sRGB in a fixed order. The hue angle becomes two axes,
 * those become linear light, and the transfer curve encodes it. Clamping comes last and feeds both
 * the numbers and the hex, so the two agree to within a byte's rounding.
 */
#include "foundation/OKLCH.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The sRGB transfer curve, applied to the magnitude so that a negative linear
// value keeps its sign until the clamp.
double encodeTransfer(double linear)
{
    const double magnitude = std::abs(linear);
    const double encoded = magnitude <= 0.0031308 ? 12.92 * magnitude : 1.055 * std::pow(magnitude, 1.0 / 2.4) - 0.055;
    return std::copysign(encoded, linear);
}

QString byteText(double channel)
{
    // Two digits, zero-filled: 0.02 gives 5.1, rounds to 5 and is written "05". The channel must
    // be from 0 to 1, or the text could outgrow two digits.
    return QStringLiteral("%1").arg(static_cast<int>(std::round(channel * 255.0)), 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

PlendixColor OKLCH::color(double lightness, double chroma, double hue)
{
    const double radians = hue * std::numbers::pi / 180.0;
    const double a = chroma * std::cos(radians);
    const double b = chroma * std::sin(radians);

    // Cubing undoes OKLab's cube root and keeps a negative sign.
    const double l = std::pow(lightness + 0.3963377774 * a + 0.2158037573 * b, 3);
    const double m = std::pow(lightness - 0.1055613458 * a - 0.0638541728 * b, 3);
    const double s = std::pow(lightness - 0.0894841775 * a - 1.291485548 * b, 3);

    const double linearRed = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double linearGreen = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double linearBlue = -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s;

    const double red = std::clamp(encodeTransfer(linearRed), 0.0, 1.0);
    const double green = std::clamp(encodeTransfer(linearGreen), 0.0, 1.0);
    const double blue = std::clamp(encodeTransfer(linearBlue), 0.0, 1.0);
    return {red, green, blue, QLatin1Char('#') + byteText(red) + byteText(green) + byteText(blue)};
}
