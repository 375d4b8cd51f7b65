/*
 * Generates the accessors of the card colours from one macro, so each row below is just a name, a
 * lightness and a chroma. No accessor depends on another, so they can be called in any order.
 */
#include "ui/kit/WebColors.h"

#include "foundation/OKLCH.h"

namespace {

// An angle in degrees, shared by all the rows: changing it turns every card colour at once.
constexpr double webHue = 280;

} // namespace

// Function-local statics: converted once, on first use, safely across threads.
#define PLENDIX_WEB_COLOR(name, lightness, chroma)                                                                     \
    const PlendixColor &Web::name()                                                                                    \
    {                                                                                                                  \
        static const PlendixColor value = OKLCH::color(lightness, chroma, webHue);                                     \
        return value;                                                                                                  \
    }

// Lightness runs from 0 for black to 1 for white, and a chroma of 0 is grey, so this row is a
// near-white with a trace of the hue. Each hover row is lighter than its resting one, as roomCard
// goes from 0.16 to 0.18.
PLENDIX_WEB_COLOR(inkOnCard, 0.97, 0.005)
PLENDIX_WEB_COLOR(roomCard, 0.16, 0.012)
PLENDIX_WEB_COLOR(roomCardHover, 0.18, 0.014)
PLENDIX_WEB_COLOR(createCard, 0.145, 0.012)
PLENDIX_WEB_COLOR(createCardHover, 0.17, 0.012)
PLENDIX_WEB_COLOR(createCardTitle, 0.58, 0.01)
PLENDIX_WEB_COLOR(createCardTitleHover, 0.78, 0.01)
PLENDIX_WEB_COLOR(createCardPlus, 0.22, 0.016)
PLENDIX_WEB_COLOR(createCardPlusHover, 0.26, 0.018)
PLENDIX_WEB_COLOR(overflowChip, 0.24, 0.018)

#undef PLENDIX_WEB_COLOR
