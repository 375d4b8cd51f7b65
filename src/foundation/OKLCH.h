#pragma once

#include "foundation/PlendixColor.h"

#include <array>

// Colours given in the OKLCH space: perceptual lightness, chroma and hue.
namespace OKLCH {

// Participants are coloured by their place in the roster, in this order.
inline constexpr std::array<double, 6> participantHues {200, 290, 340, 70, 130, 20};

// Lightness 0 to 1, chroma from 0 (grey) upward, hue in degrees. Converted
// through OKLab to sRGB; channels outside the sRGB gamut are clamped one by
// one, so a far-out colour may shift its hue. The hex is "#RRGGBB".
PlendixColor color(double lightness, double chroma, double hue);

} // namespace OKLCH
