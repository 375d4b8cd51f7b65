#pragma once

#include "call/CallConnectionQuality.h"
#include "platform/mediaroom/MediaParticipant.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

// One person of the call as the roster shows them.
struct CallParticipant
{
    // What the roster orders participants by.
    struct OrderKey
    {
        QString identity;
        std::optional<QDateTime> joinedAt;

        bool operator==(const OrderKey &) const = default;
    };

    QString id; // the identity in the media room
    QString displayName;
    bool isLocal = false;
    bool isSpeaking = false;
    bool isMicrophoneEnabled = false;
    bool isCameraEnabled = false;
    CallConnectionQuality connectionQuality = CallConnectionQuality::unknown;
    double volume = 1.0; // this computer's playback volume, 0 to 10
    double hue = 0; // degrees
    QPointer<MediaVideoTrack> videoTrack;
    bool isRoomCreator = false;
    bool isVideoLocallyHidden = false;
    std::optional<QString> avatarKey;

    // The participants to show, in roster order: the local one first, then
    // by join time, those without one last by identity. The service's own
    // participants and those without an identity are left out.
    static QList<MediaParticipant> ordered(const std::optional<MediaParticipant> &local,
                                           const QList<MediaParticipant> &remote);
    static QStringList visibleOrder(const std::optional<QString> &local, const QList<OrderKey> &remote);
    // The hue of the roster entry at position.
    static double hueAt(qsizetype position);

    // Video tracks compare by the server's track id, so a track object made
    // afresh for the same track changes nothing.
    bool operator==(const CallParticipant &other) const;
};
