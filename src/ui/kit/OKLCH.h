#pragma once

#include <array>

// Hues, in degrees, of the kit's OKLCH colour scheme.
namespace OKLCH {

// Participants are coloured by their place in the roster, in this order.
inline constexpr std::array<double, 6> participantHues {200, 290, 340, 70, 130, 20};

} // namespace OKLCH
