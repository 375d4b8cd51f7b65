#include "call/CallSession.h"
#include "foundation/Log.h"

namespace {

// The causes that end the call for good; every other drop counts as a
// network loss, which a rejoin may mend.
std::optional<CallEndReason> verdictOn(MediaDisconnectCause cause)
{
    switch (cause) {
    case MediaDisconnectCause::duplicateIdentity: return CallEndReason::Kind::joinedElsewhere;
    case MediaDisconnectCause::participantRemoved: return CallEndReason::Kind::removedFromRoom;
    case MediaDisconnectCause::roomDeleted: return CallEndReason::Kind::roomClosed;
    case MediaDisconnectCause::notPermitted: return CallEndReason::Kind::notPermitted;
    case MediaDisconnectCause::serverShutdown:
    case MediaDisconnectCause::stateMismatch:
    case MediaDisconnectCause::joinFailure:
    case MediaDisconnectCause::serverBusy:
    case MediaDisconnectCause::connectionLost:
    case MediaDisconnectCause::other: break;
    }
    return std::nullopt;
}

} // namespace

// The room's events that concern the call as a whole; the roster
// (followRoster) and the own microphone and camera (followOwnMedia) follow
// theirs beside their own code. The connections end with the engine, so an
// event that arrives after it is gone is dropped.
void CallSession::followRoom()
{
    MediaRoom *room = m_room.get();
    connect(room, &MediaRoom::connectionStateChanged, this, [this](MediaConnectionState state) { apply(state); });
    connect(room, &MediaRoom::disconnected, this, [this](std::optional<MediaDisconnectCause> cause) { apply(cause); });
    connect(room, &MediaRoom::roomMetadataChanged, m_recordingAndLock.get(), &CallRecordingAndLock::applyRoomMetadata);
    // Someone whose connections just came up has never seen a raised hand.
    connect(room, &MediaRoom::participantActive, this, &CallSession::reannounceHand);
    // A newly published track is subscribed by the room unless declined at
    // once: one of a participant in this room must be declined before its
    // sound arrives.
    connect(room, &MediaRoom::trackPublished, this, &CallSession::reconcileRoomAudio);
    // A track received only now plays at the volume chosen for its
    // participant.
    connect(room, &MediaRoom::trackSubscribed, this,
            [this](const QString &identity) { m_volumes->applyToNewTrack(identity); });
    connect(room, &MediaRoom::dataReceived, this, [this](const MediaDataMessage &message) {
        const std::optional<QString> sender
            = message.senderIdentity.isEmpty() ? std::nullopt : std::optional(message.senderIdentity);
        receive(message.payload, message.topic, sender);
    });
}

// The disconnected report and the disconnection's cause arrive in either
// order; both end in the same state: a cause with a verdict fails the call
// (stopping a rejoin the report may have started), anything else leaves the
// report alone to choose between idle and a rejoin. The roster empties
// first, so that losing the call never sounds like someone leaving it.
//
// Only a join, a knock's admission and a rejoin connect the room, and each
// moves the state off idle and failed first: a report of a connection there
// is a late one of an attempt that is over. While a join or the rejoin runs,
// a disconnection is a late report of the call before or of the attempt
// that failed, whose outcome the join or the loop decides; the rejoin's
// attempts show as one reconnection.
void CallSession::apply(MediaConnectionState connectionState)
{
    const bool wasInCall
        = m_state.kind() == CallState::Kind::connected || m_state.kind() == CallState::Kind::reconnecting;
    const bool isOver = m_state.kind() == CallState::Kind::idle || m_state.kind() == CallState::Kind::failed;
    if (connectionState != MediaConnectionState::disconnected && isOver) {
        return;
    }
    switch (connectionState) {
    case MediaConnectionState::disconnected:
        setParticipants({});
        if (m_pendingDisconnectReason) {
            stopRejoining();
            setState(CallState::failed(*m_pendingDisconnectReason));
        } else if (m_state.kind() == CallState::Kind::failed || m_isRejoining || m_isJoining) {
            return;
        } else if (!wasInCall || m_isLeaving) {
            setState(CallState::Kind::idle);
        } else {
            startRejoining();
        }
        break;
    case MediaConnectionState::connecting:
        setState(m_isRejoining ? CallState::Kind::reconnecting : CallState::Kind::connecting);
        break;
    case MediaConnectionState::reconnecting: setState(CallState::Kind::reconnecting); break;
    case MediaConnectionState::connected: {
        const bool wasReconnecting = m_state.kind() == CallState::Kind::reconnecting;
        setState(CallState::Kind::connected);
        if (wasReconnecting) {
            reannounceHand();
            m_volumes->reapply();
        }
        m_roomAudio->noteConnected();
        break;
    }
    }
    rebuildRoster();
    showOwnMedia();
}

void CallSession::apply(std::optional<MediaDisconnectCause> cause)
{
    const std::optional<CallEndReason> verdict = cause ? verdictOn(*cause) : std::nullopt;
    m_pendingDisconnectReason = verdict;
    if (cause) {
        Log::write(
            Log::Category::call,
            QStringLiteral("disconnected: %1 -> %2")
                .arg(describe(*cause), verdict ? verdict->name() : QStringLiteral("no verdict, treat as network")));
    }
    if (verdict) {
        stopRejoining();
        setParticipants({});
        setState(CallState::failed(*verdict));
    }
}
