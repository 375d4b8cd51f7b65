#pragma once

#include "workspace/Preferences.h"

#include <optional>

// What one change did: the fields it set and the values it set them to.
// Replayed over a newer value it sets those very values again, so a change
// stands for what the user saw when making it, whatever became of the
// changes made before it.
struct PreferencesChange
{
    // The outer optional tells whether the field was set at all.
    std::optional<std::optional<AppLanguage>> language;
    std::optional<bool> productUpdateEmails;
    std::optional<bool> slackStatusEnabled;
    std::optional<SmartRoomAudioPreferences> smartRoomAudio;
    std::optional<CameraEffectsPreferences> cameraEffects;

    static PreferencesChange between(const Preferences &before, const Preferences &after);
    void applyTo(Preferences &preferences) const;

    bool operator==(const PreferencesChange &) const = default;
};
