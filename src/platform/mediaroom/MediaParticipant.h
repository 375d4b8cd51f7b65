#pragma once

#include "platform/mediaroom/MediaTrackPublication.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

enum class MediaConnectionQuality { unknown, excellent, good, poor, lost };

// A participant of the call as the media server reports it at one moment.
struct MediaParticipant
{
    QString identity {}; // empty when the server names none
    QString name {};
    QString metadata {}; // the service's text, empty when there is none
    std::optional<QDateTime> joinedAt {};
    bool isSpeaking = false;
    MediaConnectionQuality connectionQuality = MediaConnectionQuality::unknown;
    QList<MediaTrackPublication> tracks {};

    bool isMicrophoneEnabled() const { return publishesUnmuted(MediaTrackSource::microphone); }
    bool isCameraEnabled() const { return publishesUnmuted(MediaTrackSource::camera); }

    bool operator==(const MediaParticipant &) const = default;

private:
    bool publishesUnmuted(MediaTrackSource source) const
    {
        return std::any_of(tracks.cbegin(), tracks.cend(), [source](const MediaTrackPublication &track) {
            return track.source == source && !track.isMuted;
        });
    }
};
