#pragma once

#include "foundation/JsonReader.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// How the kind of the local audio output (loudspeakers or headset) is decided.
enum class OutputDeviceMode {
    automatic, // "auto": from the selected output device
    forceSpeakers,
    forceHeadset,
};

namespace OutputDeviceModes {

QString rawValue(OutputDeviceMode mode);
std::optional<OutputDeviceMode> fromRawValue(const QString &text);

} // namespace OutputDeviceModes

// The tuning smart room audio runs with. Nothing in the client edits it: it
// comes from the service and goes back as held with every save.
struct SmartRoomAudioPreferences
{
    // The longest window and intervals read from the service, in ms.
    static constexpr qint64 kLongestArbitrationWindowMs = 10'000;
    static constexpr qint64 kLongestIntervalMs = 600'000;

    bool enabled = true;
    bool ultrasonicEnabled = true;
    bool fingerprintEnabled = true;
    double vadThresholdOpen = 0.6;
    double vadThresholdClose = 0.35;
    qint64 arbitrationWindowMs = 120;
    qint64 tokenBroadcastIntervalMs = 8000;
    qint64 fingerprintIntervalMs = 2500;
    double fingerprintCorrelationThreshold = 0.75;
    OutputDeviceMode outputDeviceMode = OutputDeviceMode::automatic;
    bool forceRoomMode = false;

    // Missing or null members keep their defaults, and so do intervals out
    // of range (below 1 ms or past the longest); a member of another type or
    // an unknown output mode fails.
    static SmartRoomAudioPreferences fromJson(const JsonReader &reader);
    QJsonObject toJson() const;

    bool operator==(const SmartRoomAudioPreferences &) const = default;
};
