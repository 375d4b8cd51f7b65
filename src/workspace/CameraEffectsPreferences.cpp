/*
 * Reads and writes the camera settings as one JSON object, leaving the background to
 * BackgroundEffect and the filter's text to CameraFilters.
 */
#include "workspace/CameraEffectsPreferences.h"

#include "foundation/EnumerationText.h"
#include "foundation/JsonWriter.h"

CameraEffectsPreferences CameraEffectsPreferences::fromJson(const JsonReader &reader)
{
    CameraEffectsPreferences value;
    if (const auto background = reader.optionalObject(QStringLiteral("background"))) {
        value.background = BackgroundEffect::fromJson(*background);
    }
    value.customBackgroundImage = reader.optionalString(QStringLiteral("customBackgroundImage"));
    // A missing filter stays natural, while an unknown text such as "sepia" throws from
    // readEnumeration before value_or is reached.
    value.filter
        = readEnumeration(reader, QStringLiteral("filter"), &CameraFilters::fromRawValue).value_or(value.filter);
    value.autoFaceFraming = reader.optionalBoolean(QStringLiteral("autoFaceFraming")).value_or(value.autoFaceFraming);
    return value;
}

QJsonObject CameraEffectsPreferences::toJson() const
{
    QJsonObject object {
        {QStringLiteral("background"), background.toJson()},
        {QStringLiteral("filter"), CameraFilters::rawValue(filter)},
        {QStringLiteral("autoFaceFraming"), autoFaceFraming},
    };
    // Added separately because it may have no value, unlike the three members above.
    JsonWriter::insertIfPresent(object, QStringLiteral("customBackgroundImage"), customBackgroundImage);
    return object;
}
