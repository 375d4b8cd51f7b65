/*
 * Converts the user's preferences between JSON and their typed form, passing the nested audio and
 * camera objects to their own types. Reading starts from the defaults and replaces what the JSON
 * contains; writing produces the whole set, not just what changed.
 */
#include "workspace/Preferences.h"

#include "foundation/EnumerationText.h"

#include <QJsonDocument>

Preferences Preferences::fromJson(const JsonReader &reader)
{
    Preferences value;
    // There is no default to fall back on, so a missing language stays none, while an unknown one
    // fails the whole read.
    value.language = readEnumeration(reader, QStringLiteral("language"), &AppLanguages::fromRawValue);
    value.productUpdateEmails
        = reader.optionalBoolean(QStringLiteral("productUpdateEmails")).value_or(value.productUpdateEmails);
    value.slackStatusEnabled
        = reader.optionalBoolean(QStringLiteral("slackStatusEnabled")).value_or(value.slackStatusEnabled);
    // Without this object the audio settings keep their defaults as a whole.
    if (const auto smartRoomAudio = reader.optionalObject(QStringLiteral("smartRoomAudio"))) {
        value.smartRoomAudio = SmartRoomAudioPreferences::fromJson(*smartRoomAudio);
    }
    if (const auto cameraEffects = reader.optionalObject(QStringLiteral("cameraEffects"))) {
        value.cameraEffects = CameraEffectsPreferences::fromJson(*cameraEffects);
    }
    return value;
}

Preferences Preferences::fromJson(const QByteArray &body)
{
    return fromJson(JsonReader::fromDocument(body));
}

QJsonObject Preferences::toJson() const
{
    QJsonObject object {
        {QStringLiteral("productUpdateEmails"), productUpdateEmails},
        {QStringLiteral("slackStatusEnabled"), slackStatusEnabled},
        {QStringLiteral("smartRoomAudio"), smartRoomAudio.toJson()},
        {QStringLiteral("cameraEffects"), cameraEffects.toJson()},
    };
    // Left out when none is chosen, which fromJson reads back as none.
    if (language) {
        object.insert(QStringLiteral("language"), AppLanguages::rawValue(*language));
    }
    return object;
}

QByteArray Preferences::updateBody() const
{
    // Compact form leaves out indentation and line breaks.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}
