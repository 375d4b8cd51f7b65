/*
 * Scales the photo overlay with the bubble and picks the sentence for its state. The symbol, badge
 * and shade sizes are derived from buttonSize(), so a change to its limits moves them too.
 */
#include "ui/bubbles/BubbleShotLayout.h"

#include "foundation/Localization.h"

#include <algorithm>
#include <cmath>

double BubbleShotLayout::buttonSize() const
{
    // Diameter 200 gives 40; 100 would give 20 and is raised to 24; from about 280 on it stays at
    // 56.
    return std::clamp(std::round(diameter * 0.2), 24.0, 56.0);
}

double BubbleShotLayout::gap() const
{
    return std::max(std::round(diameter * 0.06), 8.0);
}

double BubbleShotLayout::symbolSize() const
{
    return std::round(buttonSize() * 0.55);
}

double BubbleShotLayout::countdownSize() const
{
    return std::max(diameter * 0.42, 28.0);
}

QString BubbleShotLayout::spokenStatus(const Localization &localization, const BubbleShotState &state)
{
    switch (state.kind()) {
    case BubbleShotState::Kind::idle: break;
    case BubbleShotState::Kind::countdown:
        return localization.format(QStringLiteral("room.selfMenu.countdownStatus"),
                                   {QString::number(state.remaining())});
    case BubbleShotState::Kind::review:
        // A failed save is part of the review state, not a kind of its own, so hasFailed() chooses
        // the sentence.
        return localization.text(state.hasFailed() ? QStringLiteral("room.selfMenu.saveFailed")
                                                   : QStringLiteral("room.selfMenu.reviewStatus"));
    case BubbleShotState::Kind::saved: return localization.text(QStringLiteral("room.selfMenu.saved"));
    case BubbleShotState::Kind::captureFailed: return localization.text(QStringLiteral("room.selfMenu.captureFailed"));
    }
    return {};
}
