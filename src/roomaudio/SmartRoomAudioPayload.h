#pragma once

#include "roomaudio/OutputDeviceKind.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// One message of the "smart-room-audio" data topic. The sender is not named
// in it: the receiver learns it from the data channel.
struct SmartRoomAudioPayload
{
    static inline const QString topic = QStringLiteral("smart-room-audio");

    // "device-state": what the sender plays through.
    struct DeviceState
    {
        OutputDeviceKind output = OutputDeviceKind::unknown;
        bool operator==(const DeviceState &) const = default;
    };
    // "co-location-deny": the listed participants are not in the sender's room.
    struct CoLocationDeny
    {
        QStringList sids;
        bool operator==(const CoLocationDeny &) const = default;
    };
    // "mic-claim": the sender claims the room microphone with this strength.
    struct MicClaim
    {
        double score = 0;
        bool operator==(const MicClaim &) const = default;
    };
    // "co-location-ping": the participants the sender treats as in its room.
    struct CoLocationPing
    {
        QStringList coLocatedWith;
        bool operator==(const CoLocationPing &) const = default;
    };
    // "audio-fingerprint": the sender's own audio, summarised, and its level.
    struct Fingerprint
    {
        QString fingerprint;
        std::optional<double> level;
        bool operator==(const Fingerprint &) const = default;
    };
    // "mic-yield": the sender gives up its claim.
    struct MicYield
    {
        bool operator==(const MicYield &) const = default;
    };

    using Value = std::variant<DeviceState, CoLocationDeny, MicClaim, CoLocationPing, Fingerprint, MicYield>;

    // Bounds on what another participant can make this device hold.
    static constexpr qsizetype maxMessageBytes = 64 * 1024;
    static constexpr qsizetype maxIdentities = 1000;
    static constexpr qsizetype maxIdentityLength = 256;
    static constexpr qsizetype maxFingerprintLength = 64;

    Value value;

    // Compact JSON with the sender's clock in "ts"; empty bytes when a number
    // is not finite, which every receiver drops.
    QByteArray encoded() const;

    // None for anything that is not a well-formed message of a known type
    // (a number that overflows is not well-formed), and for lists or texts
    // beyond the bounds above. A claim's level and confidence are each held
    // to 0 … 1.
    static std::optional<SmartRoomAudioPayload> decode(const QByteArray &bytes);

    bool operator==(const SmartRoomAudioPayload &) const = default;
};
