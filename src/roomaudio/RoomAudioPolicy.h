#pragma once

#include "roomaudio/OutputDeviceKind.h"

#include <QHash>
#include <QSet>
#include <QString>

// How much audio risk the devices sharing this device's room pose.
enum class RoomAudioMode {
    idle, // nobody shares the room
    highRisk, // someone does, and a loudspeaker may be open
    crosstalkOnly, // someone does, and every device of the room wears a headset
};

// What this device does with its microphone and with remote audio.
struct RoomAudioAction
{
    bool publishMicrophone = true;
    // Audio of participants outside the room; co-located ones are never played.
    bool renderRemoteAudio = true;

    bool operator==(const RoomAudioAction &) const = default;
};

namespace RoomAudioPolicy {

// Only an announced headset counts as one; a co-located participant that never
// said what it plays through is taken for a loudspeaker.
RoomAudioMode deriveMode(const QSet<QString> &coLocated, OutputDeviceKind localOutput,
                         const QHash<QString, OutputDeviceKind> &peerOutputs);

QString name(RoomAudioMode mode);

} // namespace RoomAudioPolicy
