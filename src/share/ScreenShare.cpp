#include "share/ScreenShare.h"

#include "service/HiddenIdentity.h"

QList<ScreenShare> ScreenShare::shares(const QList<MediaParticipant> &participants)
{
    QList<ScreenShare> shares;
    for (const MediaParticipant &participant : participants) {
        if (isHiddenIdentity(participant.identity)) {
            continue;
        }
        int taken = 0;
        for (const MediaTrackPublication &track : participant.tracks) {
            if (track.source != MediaTrackSource::screenShare || taken == kMostPerParticipant) {
                continue;
            }
            ++taken;
            shares.append(ScreenShare {
                .id = track.sid,
                .participantIdentity = participant.identity,
                .participantName = participant.name,
                .label = track.name,
                .track = track.videoTrack,
                .dimensions = track.videoTrack ? track.videoTrack->dimensions() : std::nullopt,
            });
        }
    }
    return shares;
}
