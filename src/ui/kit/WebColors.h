#pragma once

#include "foundation/PlendixColor.h"

// The surface colours of the web-style cards, all OKLCH at hue 280. Each is
// converted on first use and kept for the life of the process.
namespace Web {

const PlendixColor &inkOnCard();
const PlendixColor &roomCard();
const PlendixColor &roomCardHover();
const PlendixColor &createCard();
const PlendixColor &createCardHover();
const PlendixColor &createCardTitle();
const PlendixColor &createCardTitleHover();
const PlendixColor &createCardPlus();
const PlendixColor &createCardPlusHover();
const PlendixColor &overflowChip();

} // namespace Web
