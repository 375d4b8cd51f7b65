/*
 * Compares two sets of preferences field by field and keeps the new value of each field that
 * differs. Applying the result writes just those values over another set and leaves its other
 * fields as they are.
 */
#include "workspace/PreferencesChange.h"

namespace {

template<typename T> std::optional<T> changed(const T &before, const T &after)
{
    // When the language goes from a set value to none, the outer optional holds an empty inner
    // one, so applyTo() clears the language instead of skipping it.
    return before == after ? std::nullopt : std::optional<T>(after);
}

template<typename T> void apply(const std::optional<T> &value, T &field)
{
    if (value) {
        field = *value;
    }
}

} // namespace

PreferencesChange PreferencesChange::between(const Preferences &before, const Preferences &after)
{
    return PreferencesChange {
        .language = changed(before.language, after.language),
        .productUpdateEmails = changed(before.productUpdateEmails, after.productUpdateEmails),
        .slackStatusEnabled = changed(before.slackStatusEnabled, after.slackStatusEnabled),
        .smartRoomAudio = changed(before.smartRoomAudio, after.smartRoomAudio),
        .cameraEffects = changed(before.cameraEffects, after.cameraEffects),
    };
}

void PreferencesChange::applyTo(Preferences &preferences) const
{
    apply(language, preferences.language);
    apply(productUpdateEmails, preferences.productUpdateEmails);
    apply(slackStatusEnabled, preferences.slackStatusEnabled);
    apply(smartRoomAudio, preferences.smartRoomAudio);
    apply(cameraEffects, preferences.cameraEffects);
}
