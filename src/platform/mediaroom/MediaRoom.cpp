/*
 * Puts disconnect causes into words, finds video tracks by sid and delivers events on a later turn
 * of the event loop. setState() reports through post(), which ties each event to the session it
 * was posted in.
 */
#include "platform/mediaroom/MediaRoom.h"

#include <QMetaObject>

QString describe(MediaDisconnectCause cause)
{
    switch (cause) {
    case MediaDisconnectCause::duplicateIdentity:
        return QStringLiteral("another connection joined with the same identity");
    case MediaDisconnectCause::serverShutdown: return QStringLiteral("the server is shutting down");
    case MediaDisconnectCause::participantRemoved: return QStringLiteral("removed from the room");
    case MediaDisconnectCause::roomDeleted: return QStringLiteral("the room was deleted");
    case MediaDisconnectCause::stateMismatch: return QStringLiteral("the client's state did not match the server's");
    case MediaDisconnectCause::joinFailure: return QStringLiteral("the join failed");
    case MediaDisconnectCause::notPermitted: return QStringLiteral("not permitted");
    case MediaDisconnectCause::serverBusy: return QStringLiteral("the server is busy");
    case MediaDisconnectCause::connectionLost: return QStringLiteral("the connection was lost");
    // Shares the final return with any value outside the enumeration.
    case MediaDisconnectCause::other: break;
    }
    return QStringLiteral("unknown cause");
}

QPointer<MediaVideoTrack> MediaRoom::videoTrack(const QString &sid) const
{
    QList<MediaParticipant> everyone = remoteParticipants();
    if (const std::optional<MediaParticipant> local = localParticipant()) {
        everyone.prepend(*local);
    }
    for (const MediaParticipant &participant : everyone) {
        for (const MediaTrackPublication &track : participant.tracks) {
            // A publication with this sid but no video track is passed over and the search goes
            // on, ending in null.
            if (track.sid == sid && track.videoTrack) {
                return track.videoTrack;
            }
        }
    }
    return nullptr;
}

void MediaRoom::post(std::function<void()> event)
{
    QMetaObject::invokeMethod(
        this,
        [this, session = m_session, event = std::move(event)] {
            // The number was copied when posting: an event posted in session 3 is dropped if
            // nextSession() has made it 4 by the time it runs.
            if (session == m_session) {
                event();
            }
        },
        Qt::QueuedConnection);
}

void MediaRoom::setState(MediaConnectionState state)
{
    const MediaConnectionState previous = m_state;
    if (state == previous) {
        return;
    }
    // The state changes at once, the report comes later: after connecting and connected in one
    // turn, observers get both signals while connectionState() already reads connected.
    m_state = state;
    post([this, state, previous] { emit connectionStateChanged(state, previous); });
}
