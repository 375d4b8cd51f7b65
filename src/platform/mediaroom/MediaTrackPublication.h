#pragma once

#include "platform/mediaroom/MediaVideoTrack.h"

#include <QPointer>
#include <QString>

// One track a participant publishes, as this computer sees it.
struct MediaTrackPublication
{
    QString sid {}; // the server's id of the track, unique in the call
    QString name {};
    MediaTrackSource source = MediaTrackSource::microphone;
    bool isMuted = false;
    // Remote publications only: whether this computer receives the track, and
    // the playback volume of a received audio track (1 is normal).
    bool isSubscribed = false;
    double volume = 1.0;
    // The frames of a video track: the own track of a local publication, a
    // received one of a remote publication; none while nothing is received.
    QPointer<MediaVideoTrack> videoTrack {};

    bool isAudio() const
    {
        return source == MediaTrackSource::microphone || source == MediaTrackSource::screenShareAudio;
    }

    bool operator==(const MediaTrackPublication &) const = default;
};
