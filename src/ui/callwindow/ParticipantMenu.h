#pragma once

#include "call/ParticipantMenuModel.h"
#include "ui/kit/PlendixMenu.h"

#include <QList>
#include <QString>

#include <array>

class Localization;

// The entries of another participant's bubble menu: mute for me, the volume
// slider, fixed volume steps a keyboard can reach, hiding their video and
// asking to remove them.
namespace ParticipantMenu {

inline constexpr std::array<int, 5> keyboardSteps = {0, 50, 100, 150, 200};

// Clamped to 0…200, then the nearest multiple of 5.
int snapped(int percent);
// The model's volume as the menu shows it.
int currentPercent(const ParticipantMenuModel &model);
QString valueText(int percent, const Localization &localization);
QList<PlendixMenuItem> items(const ParticipantMenuModel &model, const Localization &localization,
                             const ParticipantMenuModel::Actions &actions);

} // namespace ParticipantMenu
