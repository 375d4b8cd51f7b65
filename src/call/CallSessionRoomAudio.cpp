// The engine's side of smart room audio: what its link to the coordinator
// asks of the call, and the coordinator's messages on the data channel.
#include "call/CallSession.h"

// These callbacks hold the bare this, so they must not be called once the session is gone. The two
// that start coroutines pass on a QPointer instead, since a coroutine can still be waiting when
// the session goes.
CallRoomAudioLink::Call CallSession::roomAudioCall()
{
    return {
        .isConnected = [this] { return m_state.kind() == CallState::Kind::connected; },
        .networkGroupOf =
            [this](const MediaParticipant &participant) {
                const std::optional<ParticipantMetadata> about = metadata(participant);
                return about ? about->networkGroupId : std::nullopt;
            },
        .isMicrophoneOn = [this] { return hasOwn(MediaTrackSource::microphone); },
        .turnMicrophoneOff = [this] { return switchingMicrophone(QPointer(this), false, SwitchedBy::engine); },
        .giveMicrophoneBack = [this] { return givingMicrophoneBack(QPointer(this)); },
    };
}

void CallSession::installRoomAudioMessages()
{
    // Without a coordinator there is nowhere to attach the handler, so a call made before one
    // exists installs nothing.
    SmartRoomAudioCoordinator *coordinator = m_roomAudio->coordinator();
    if (!coordinator) {
        return;
    }
    const QPointer<CallSession> self(this);
    coordinator->onPublish = [self](const SmartRoomAudioPayload &payload, bool reliable) {
        if (self) {
            publishing(self->m_room.get(), payload.encoded(), SmartRoomAudioPayload::topic, reliable);
        }
    };
}

// Deafened, a microphone smart room audio gives back comes on only with the
// undeafening.
QCoro::Task<> CallSession::givingMicrophoneBack(QPointer<CallSession> self)
{
    // Only the flag is set here, so the microphone stays off for now. A microphone that is already
    // on is left alone.
    if (self->isDeafened()) {
        self->m_microphoneWasEnabledBeforeDeafen = true;
    } else if (!self->hasOwn(MediaTrackSource::microphone)) {
        QCoro::Task<> switching = switchingMicrophone(self, true, SwitchedBy::engine);
        co_await std::move(switching);
    }
}

void CallSession::applySmartRoomAudio(const SmartRoomAudioPreferences &preferences)
{
    // The preferences go in before the start, so that a start in the same call finds them in
    // place. Outside a call, or without a grant to name the identity, only they are handed over.
    m_roomAudio->setPreferences(preferences);
    if (isInCall() && m_grant) {
        m_roomAudio->start(m_grant->identity);
    }
}

std::optional<QString> CallSession::sameRoomPeerName() const
{
    // The peer is known by identity alone, so a peer the roster does not list has no name to give.
    const std::optional<QString> identity = m_roomAudio->sameRoomPeer();
    if (!identity) {
        return std::nullopt;
    }
    for (const CallParticipant &participant : participants()) {
        if (participant.id == *identity) {
            return participant.displayName;
        }
    }
    return std::nullopt;
}
