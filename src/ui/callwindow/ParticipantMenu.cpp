/*
 * Builds another participant's menu from a plain model and a set of callbacks, without touching
 * the call itself. items() puts the entries together, with the slider and the submenu of fixed
 * steps as two ways to set the same volume. Both take the current value from currentPercent(),
 * word it through valueText() and report through setPercent, so they cannot disagree about what is
 * shown.
 */
#include "ui/callwindow/ParticipantMenu.h"

#include "foundation/Localization.h"
#include "ui/callwindow/MenuEntries.h"

#include <cmath>

namespace ParticipantMenu {

namespace {

PlendixMenuSlider volumeSlider(const ParticipantMenuModel &model, const Localization &localization,
                               std::function<void(int)> onChange)
{
    PlendixMenuSlider slider;
    slider.label = localization.text(QStringLiteral("room.participantMenu.volume"));
    slider.accessibilityLabel
        = localization.format(QStringLiteral("room.participantMenu.volumeFor"), {model.displayName});
    slider.percent = currentPercent(model);
    // The range and step match the rule in snapped(), so a snapped value lies on a slider stop.
    slider.minimumPercent = 0;
    slider.maximumPercent = 200;
    slider.stepPercent = 5;
    // The localization is captured by reference and read whenever the slider asks for its text, so
    // it has to outlive the menu.
    slider.valueText = [&localization](int percent) { return valueText(percent, localization); };
    slider.onChange = std::move(onChange);
    return slider;
}

QList<PlendixMenuItem> keyboardVolumeItems(const ParticipantMenuModel &model, const Localization &localization,
                                           const ParticipantMenuModel::Actions &actions)
{
    const int current = currentPercent(model);
    QList<PlendixMenuItem> steps;
    for (const int step : keyboardSteps) {
        PlendixMenuItem entry
            = MenuEntries::item(valueText(step, localization), [setPercent = actions.setPercent, step] {
                  // Each entry keeps its own copy of the callback and its step; with an empty
                  // callback, choosing the entry does nothing.
                  if (setPercent) {
                      setPercent(step);
                  }
              });
        // The mark needs an exact match with the snapped volume: 0.51 snaps to 50 and marks that
        // step, while 0.75 gives 75 and marks none.
        if (step == current) {
            entry.systemImage = QStringLiteral("checkmark");
        }
        steps.append(entry);
    }
    return steps;
}

} // namespace

int snapped(int percent)
{
    return PlendixMenuSlider::snapped(percent);
}

// Rounding must come before snapping. In floating point 0.58 * 100.0 lies just below 58, and a
// plain cast would cut it to 57, which snaps to 55 instead of 60.
int currentPercent(const ParticipantMenuModel &model)
{
    // std::lround rounds halves away from zero.
    return snapped(static_cast<int>(std::lround(model.volume * 100.0)));
}

QString valueText(int percent, const Localization &localization)
{
    if (percent == 0) {
        return localization.text(QStringLiteral("room.participantMenu.volumeSilent"));
    }
    return localization.format(QStringLiteral("room.participantMenu.volumePercent"), {QString::number(percent)});
}

QList<PlendixMenuItem> items(const ParticipantMenuModel &model, const Localization &localization,
                             const ParticipantMenuModel::Actions &actions)
{
    QList<PlendixMenuItem> entries {
        MenuEntries::heading(model.displayName),
        MenuEntries::toggle(localization.text(QStringLiteral("room.participantMenu.muteForMe")), model.volume == 0.0,
                            actions.toggleMuteForMe),
        MenuEntries::slider(volumeSlider(model, localization, actions.setPercent)),
        MenuEntries::submenu(localization.text(QStringLiteral("room.participantMenu.setVolume")),
                             keyboardVolumeItems(model, localization, actions)),
        MenuEntries::toggle(localization.text(QStringLiteral("room.participantMenu.hideVideo")), model.isVideoHidden,
                            actions.toggleHiddenVideo),
    };
    // The separator is added together with the removal entry, so a menu without that entry does
    // not end in a bare line.
    if (!model.isLocal && !model.isRoomCreator) {
        entries.append(MenuEntries::separator());
        entries.append(MenuEntries::item(localization.text(QStringLiteral("room.participantMenu.remove")),
                                         actions.remove, true, true));
    }
    return entries;
}

} // namespace ParticipantMenu
