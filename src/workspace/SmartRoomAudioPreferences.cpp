/*
 * Turns the smart room audio settings into JSON and back, with the output mode carried as a short
 * text. fromJson starts from a default value and overwrites the members the reader supplies;
 * toJson writes the full set under the same keys, so a key changed on one side must change on the
 * other.
 */
#include "workspace/SmartRoomAudioPreferences.h"

#include "foundation/EnumerationText.h"

QString OutputDeviceModes::rawValue(OutputDeviceMode mode)
{
    switch (mode) {
    case OutputDeviceMode::automatic: return QStringLiteral("auto");
    case OutputDeviceMode::forceSpeakers: return QStringLiteral("force-speakers");
    case OutputDeviceMode::forceHeadset: return QStringLiteral("force-headset");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; it reads as
    // automatic.
    return QStringLiteral("auto");
}

std::optional<OutputDeviceMode> OutputDeviceModes::fromRawValue(const QString &text)
{
    // Looks the text up through rawValue, so the spellings live in one place. A new mode has to
    // join this list as well as the switch, or its text would not be recognised. The match is
    // exact: "Auto" gives nullopt.
    for (const OutputDeviceMode mode :
         {OutputDeviceMode::automatic, OutputDeviceMode::forceSpeakers, OutputDeviceMode::forceHeadset}) {
        if (rawValue(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
}

SmartRoomAudioPreferences SmartRoomAudioPreferences::fromJson(const JsonReader &reader)
{
    // value already holds the defaults, so each value_or falls back on the member it is about to
    // assign. With only vadThresholdOpen 0.7 supplied, vadThresholdClose stays 0.35.
    SmartRoomAudioPreferences value;
    value.enabled = reader.optionalBoolean(QStringLiteral("enabled")).value_or(value.enabled);
    value.ultrasonicEnabled
        = reader.optionalBoolean(QStringLiteral("ultrasonicEnabled")).value_or(value.ultrasonicEnabled);
    value.fingerprintEnabled
        = reader.optionalBoolean(QStringLiteral("fingerprintEnabled")).value_or(value.fingerprintEnabled);
    value.vadThresholdOpen = reader.optionalNumber(QStringLiteral("vadThresholdOpen")).value_or(value.vadThresholdOpen);
    value.vadThresholdClose
        = reader.optionalNumber(QStringLiteral("vadThresholdClose")).value_or(value.vadThresholdClose);
    value.arbitrationWindowMs
        = reader.optionalInteger(QStringLiteral("arbitrationWindowMs")).value_or(value.arbitrationWindowMs);
    value.tokenBroadcastIntervalMs
        = reader.optionalInteger(QStringLiteral("tokenBroadcastIntervalMs")).value_or(value.tokenBroadcastIntervalMs);
    value.fingerprintIntervalMs
        = reader.optionalInteger(QStringLiteral("fingerprintIntervalMs")).value_or(value.fingerprintIntervalMs);
    value.fingerprintCorrelationThreshold = reader.optionalNumber(QStringLiteral("fingerprintCorrelationThreshold"))
                                                .value_or(value.fingerprintCorrelationThreshold);
    value.outputDeviceMode
        = readEnumeration(reader, QStringLiteral("outputDeviceMode"), &OutputDeviceModes::fromRawValue)
              .value_or(value.outputDeviceMode);
    value.forceRoomMode = reader.optionalBoolean(QStringLiteral("forceRoomMode")).value_or(value.forceRoomMode);
    return value;
}

QJsonObject SmartRoomAudioPreferences::toJson() const
{
    // Defaults are written out too: settings read from an empty object go back with
    // arbitrationWindowMs 120 and outputDeviceMode "auto".
    return {
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("ultrasonicEnabled"), ultrasonicEnabled},
        {QStringLiteral("fingerprintEnabled"), fingerprintEnabled},
        {QStringLiteral("vadThresholdOpen"), vadThresholdOpen},
        {QStringLiteral("vadThresholdClose"), vadThresholdClose},
        {QStringLiteral("arbitrationWindowMs"), arbitrationWindowMs},
        {QStringLiteral("tokenBroadcastIntervalMs"), tokenBroadcastIntervalMs},
        {QStringLiteral("fingerprintIntervalMs"), fingerprintIntervalMs},
        {QStringLiteral("fingerprintCorrelationThreshold"), fingerprintCorrelationThreshold},
        {QStringLiteral("outputDeviceMode"), OutputDeviceModes::rawValue(outputDeviceMode)},
        {QStringLiteral("forceRoomMode"), forceRoomMode},
    };
}
