#pragma once

#include "workspace/SmartRoomAudioPreferences.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

// Whether this device's sound reaches the room's microphones: loudspeakers do,
// a headset does not. Unknown is treated everywhere like loudspeakers.
enum class OutputDeviceKind {
    speakers,
    headset,
    unknown,
};

namespace OutputDeviceKinds {

// One offered audio output, as the device list names it.
struct Device
{
    QString id {};
    QString name {};
    bool isSystemDefault = false;
};

// "speakers", "headset", "unknown": also the wire values.
QString rawValue(OutputDeviceKind kind);
// Exact, case-sensitive.
std::optional<OutputDeviceKind> fromRawValue(QStringView text);

// Guesses the kind from a device's name; an empty name is a loudspeaker.
OutputDeviceKind classify(QStringView deviceName);

// This device's kind: forced by the user's setting, else from the selected
// output, falling back to the system default and then to the first offered.
OutputDeviceKind resolve(OutputDeviceMode mode, std::span<const Device> devices,
                         const std::optional<QString> &selectedId);

} // namespace OutputDeviceKinds
