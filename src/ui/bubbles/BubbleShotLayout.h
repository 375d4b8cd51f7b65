#pragma once

#include "call/BubbleShot.h"

#include <QString>

class Localization;

// The sizes of the photo overlay on a bubble of diameter d, and what it says
// aloud. Rounded sizes round halves away from zero.
struct BubbleShotLayout
{
    double diameter = 0;

    // The buttons' diameter: d / 5 rounded, kept between 24 and 56.
    double buttonSize() const;
    // Between the buttons, and from the lower button edge to the circle's.
    double gap() const;
    double symbolSize() const;
    double badgeSide() const { return buttonSize() * 1.4; }
    double badgeRadius() const { return buttonSize() * 0.4; }
    double countdownSize() const;
    // The shade behind the review buttons, up from the circle's bottom.
    double shadeHeight() const { return buttonSize() + 3 * gap(); }

    static QString spokenStatus(const Localization &localization, const BubbleShotState &state);
};
