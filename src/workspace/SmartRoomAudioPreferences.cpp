#include "workspace/SmartRoomAudioPreferences.h"

#include "foundation/EnumerationText.h"

#include "foundation/Log.h"

namespace {

// The intervals pace timers: none, a negative one or one longer than any
// tuning would keep smart room audio spinning or silent. One out of range
// reads like a missing one, so the rest of the preferences still load.
qint64 interval(const JsonReader &reader, const QString &key, qint64 fallback, qint64 longest)
{
    const std::optional<qint64> value = reader.optionalInteger(key);
    if (!value) {
        return fallback;
    }
    if (*value < 1 || *value > longest) {
        Log::write(Log::Category::audio,
                   QStringLiteral("smart room audio: %1 of %2 ms is out of range, %3 ms used")
                       .arg(key)
                       .arg(*value)
                       .arg(fallback));
        return fallback;
    }
    return *value;
}

} // namespace

QString OutputDeviceModes::rawValue(OutputDeviceMode mode)
{
    switch (mode) {
    case OutputDeviceMode::automatic: return QStringLiteral("auto");
    case OutputDeviceMode::forceSpeakers: return QStringLiteral("force-speakers");
    case OutputDeviceMode::forceHeadset: return QStringLiteral("force-headset");
    }
    return QStringLiteral("auto");
}

std::optional<OutputDeviceMode> OutputDeviceModes::fromRawValue(const QString &text)
{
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
    SmartRoomAudioPreferences value;
    value.enabled = reader.optionalBoolean(QStringLiteral("enabled")).value_or(value.enabled);
    value.ultrasonicEnabled
        = reader.optionalBoolean(QStringLiteral("ultrasonicEnabled")).value_or(value.ultrasonicEnabled);
    value.fingerprintEnabled
        = reader.optionalBoolean(QStringLiteral("fingerprintEnabled")).value_or(value.fingerprintEnabled);
    value.vadThresholdOpen = reader.optionalNumber(QStringLiteral("vadThresholdOpen")).value_or(value.vadThresholdOpen);
    value.vadThresholdClose
        = reader.optionalNumber(QStringLiteral("vadThresholdClose")).value_or(value.vadThresholdClose);
    value.arbitrationWindowMs = interval(reader, QStringLiteral("arbitrationWindowMs"), value.arbitrationWindowMs,
                                         kLongestArbitrationWindowMs);
    value.tokenBroadcastIntervalMs = interval(reader, QStringLiteral("tokenBroadcastIntervalMs"),
                                              value.tokenBroadcastIntervalMs, kLongestIntervalMs);
    value.fingerprintIntervalMs
        = interval(reader, QStringLiteral("fingerprintIntervalMs"), value.fingerprintIntervalMs, kLongestIntervalMs);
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
