#pragma once

#include "MediaTrackPublication.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

enum class MediaConnectionQuality { Unknown, Excellent, Good, Poor, Lost };

// A participant of the call as the media server reports it at one moment.
struct MediaParticipant
{
    QString identity {}; // empty when the server names none
    QString name {};
    QString metadata {}; // the service's text, empty when there is none
    std::optional<QDateTime> joinedAt {};
    bool isSpeaking = false;
    MediaConnectionQuality connectionQuality = MediaConnectionQuality::Unknown;
    QList<MediaTrackPublication> tracks {};

    bool isMicrophoneEnabled() const { return publishesUnmuted(MediaTrackSource::Microphone); }
    bool isCameraEnabled() const { return publishesUnmuted(MediaTrackSource::Camera); }

    bool operator==(const MediaParticipant &) const = default;

private:
    bool publishesUnmuted(MediaTrackSource source) const
    {
        return std::any_of(tracks.cbegin(), tracks.cend(), [source](const MediaTrackPublication &track) {
            return track.source == source && !track.isMuted;
        });
    }
};
