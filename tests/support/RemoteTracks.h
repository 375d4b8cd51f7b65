#pragma once

#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QPointer>

// The first picture of that kind a room receives from anyone, if any has come.
inline QPointer<MediaVideoTrack> firstRemoteVideo(const MediaRoom &room, MediaTrackSource source)
{
    for (const MediaParticipant &participant : room.remoteParticipants()) {
        for (const MediaTrackPublication &track : participant.tracks) {
            if (track.source == source && track.videoTrack) {
                return track.videoTrack;
            }
        }
    }
    return nullptr;
}
