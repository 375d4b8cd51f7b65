/*
 * Grades the room's audio risk from who shares it and what each device plays through, and spells
 * the grade as fixed text; neither function keeps state.
 */
#include "roomaudio/RoomAudioPolicy.h"

#include <algorithm>

RoomAudioMode RoomAudioPolicy::deriveMode(const QSet<QString> &coLocated, OutputDeviceKind localOutput,
                                          const QHash<QString, OutputDeviceKind> &peerOutputs)
{
    if (coLocated.isEmpty()) {
        return RoomAudioMode::idle;
    }
    if (localOutput != OutputDeviceKind::headset) {
        return RoomAudioMode::highRisk;
    }
    // With B and C in the room and only B's headset announced, C reads as unknown and the result
    // is highRisk.
    const bool everyPeerOnHeadset = std::ranges::all_of(coLocated, [&](const QString &identity) {
        return peerOutputs.value(identity, OutputDeviceKind::unknown) == OutputDeviceKind::headset;
    });
    return everyPeerOnHeadset ? RoomAudioMode::crosstalkOnly : RoomAudioMode::highRisk;
}

QString RoomAudioPolicy::name(RoomAudioMode mode)
{
    switch (mode) {
    case RoomAudioMode::idle: return QStringLiteral("idle");
    case RoomAudioMode::highRisk: return QStringLiteral("highRisk");
    case RoomAudioMode::crosstalkOnly: return QStringLiteral("crosstalkOnly");
    }
    return {};
}
