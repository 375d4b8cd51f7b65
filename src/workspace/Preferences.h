#pragma once

#include "foundation/AppLanguage.h"
#include "workspace/CameraEffectsPreferences.h"
#include "workspace/SmartRoomAudioPreferences.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>

// The account preferences the service keeps for the user. Decoding is
// tolerant of absence (every member may be missing or null and then takes its
// default, so the defaults are what "{}" decodes to) but strict about what is
// present: a wrong JSON type or an unknown enumeration text fails the whole
// value with a DecodingError.
struct Preferences
{
    // None: the interface follows the system language.
    std::optional<AppLanguage> language;
    bool productUpdateEmails = true;
    bool slackStatusEnabled = true;
    SmartRoomAudioPreferences smartRoomAudio;
    CameraEffectsPreferences cameraEffects;

    static Preferences fromJson(const JsonReader &reader);
    // The body must be one JSON object.
    static Preferences fromJson(const QByteArray &body);
    QJsonObject toJson() const;

    // The body of a save: always the whole set, so that the service holds what
    // the client shows. Without a language there is no "language" key at all
    // (never null): the service keeps the language it holds.
    QByteArray updateBody() const;

    bool operator==(const Preferences &) const = default;
};
