// The link between the call and smart room audio: the engine tells the
// coordinator who is in the call and what this computer plays through,
// carries its messages, and carries out what it decides.
#include "call/CallSession.h"

#include "roomaudio/IdentityOrder.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kRemoteSpeechLinger {600};

} // namespace

void CallSession::installSmartRoomAudio()
{
    if (!m_smartRoomAudio) {
        return;
    }
    const QPointer<CallSession> self(this);
    m_smartRoomAudio->onPublish = [self](const SmartRoomAudioPayload &payload, bool reliable) {
        if (self) {
            publishing(self->m_room.get(), payload.encoded(), SmartRoomAudioPayload::topic, reliable);
        }
    };
    m_smartRoomAudio->onApply = [self](const RoomAudioAction &action) {
        if (self) {
            self->takeRoomAudioAction(action);
        }
    };
    // Who counts as in this room decides whose audio is received, whether
    // the action changed or not.
    QObject::connect(m_smartRoomAudio, &SmartRoomAudioCoordinator::coLocatedChanged, this,
                     [this] { reconcileRoomAudio(); });
    // A microphone plugged in may be what a listener that could not start
    // was missing.
    QObject::connect(&m_devices, &DeviceCatalog::microphonesChanged, m_smartRoomAudio,
                     &SmartRoomAudioCoordinator::noteInputDevicesChanged);
}

void CallSession::applySmartRoomAudio(const SmartRoomAudioPreferences &preferences)
{
    m_smartRoomAudioPreferences = preferences;
    if (isInCall() && m_grant) {
        startSmartRoomAudio(m_grant->identity);
    }
}

void CallSession::startSmartRoomAudio(const QString &localIdentity)
{
    if (!m_smartRoomAudio) {
        return;
    }
    m_isSmartRoomAudioStarted = true;
    m_smartRoomAudio->start(localIdentity, localNetworkGroup(), m_smartRoomAudioPreferences);
    m_smartRoomAudio->updateLocalOutput(currentOutputKind());
    m_smartRoomAudio->updateLocalGroupId(localNetworkGroup());
    m_smartRoomAudio->update(roomAudioPeers());
}

void CallSession::stopSmartRoomAudio()
{
    ++m_remoteSpeechGeneration;
    m_hasRemoteSpeechRelease = false;
    m_micMutedByRoomAudio = false;
    m_pendingRoomAudioAction.reset();
    m_rendersRemoteAudio = true;
    m_roomAudioNeedsReconcile = false;
    if (m_smartRoomAudio && m_isSmartRoomAudioStarted) {
        m_smartRoomAudio->stop();
    }
    m_isSmartRoomAudioStarted = false;
}

// Only a call the coordinator was started for is fed: a roster read between
// calls would leave stale news for the next one. While the room is not
// connected its empty roster is no news either: smart room audio pauses.
void CallSession::feedSmartRoomAudio()
{
    if (!m_smartRoomAudio || !m_isSmartRoomAudioStarted || m_state.kind() != CallState::Kind::connected) {
        return;
    }
    const std::optional<MediaParticipant> local = m_room->localParticipant();
    m_smartRoomAudio->updateLocalGroupId(localNetworkGroup());
    m_smartRoomAudio->update(roomAudioPeers());
    m_smartRoomAudio->updateLocalOutput(currentOutputKind());
    pushRemoteSpeakingToSmartRoomAudio();
    m_smartRoomAudio->updateMicrophoneUserMuted(!(local && local->isMicrophoneEnabled()) && !m_micMutedByRoomAudio);
    if (subscriptionsDiffer()) {
        reconcileRoomAudio();
    }
}

QList<SmartRoomAudioCoordinator::Peer> CallSession::roomAudioPeers()
{
    QList<SmartRoomAudioCoordinator::Peer> peers;
    for (const MediaParticipant &participant : m_room->remoteParticipants()) {
        if (participant.identity.isEmpty()) {
            continue;
        }
        const std::optional<ParticipantMetadata> about = metadata(participant);
        peers.append({participant.identity, about ? about->networkGroupId : std::nullopt});
    }
    return peers;
}

std::optional<QString> CallSession::localNetworkGroup()
{
    const std::optional<MediaParticipant> local = m_room->localParticipant();
    if (!local) {
        return std::nullopt;
    }
    const std::optional<ParticipantMetadata> about = metadata(*local);
    return about ? about->networkGroupId : std::nullopt;
}

OutputDeviceKind CallSession::currentOutputKind() const
{
    std::vector<OutputDeviceKinds::Device> speakers;
    for (const DeviceOption &option : m_devices.speakers()) {
        speakers.push_back({option.id, option.name, option.isSystemDefault});
    }
    return OutputDeviceKinds::resolve(m_smartRoomAudioPreferences.outputDeviceMode, speakers,
                                      m_deviceSettings->speakerId());
}

// Speech from outside the room is told at once; its end only once it has
// stayed away a moment, and speech of co-located people never counts.
void CallSession::pushRemoteSpeakingToSmartRoomAudio()
{
    const QSet<QString> &coLocated = m_smartRoomAudio->coLocated();
    const std::optional<QString> self = localIdentity();
    const QStringList speakers = m_room->activeSpeakers();
    const bool outsideSpeech = std::any_of(speakers.cbegin(), speakers.cend(), [&](const QString &identity) {
        return !identity.isEmpty() && identity != self && !coLocated.contains(identity);
    });
    if (outsideSpeech) {
        ++m_remoteSpeechGeneration;
        m_hasRemoteSpeechRelease = false;
        m_smartRoomAudio->updateRemoteSpeaking(true);
    } else if (!m_hasRemoteSpeechRelease) {
        m_hasRemoteSpeechRelease = true;
        releasingRemoteSpeech(QPointer(this), ++m_remoteSpeechGeneration);
    }
}

QCoro::Task<> CallSession::releasingRemoteSpeech(QPointer<CallSession> self, quint64 generation)
{
    QCoro::Task<> waiting = self->m_clock.sleep(kRemoteSpeechLinger);
    co_await std::move(waiting);
    if (!self || self->m_remoteSpeechGeneration != generation) {
        co_return;
    }
    self->m_hasRemoteSpeechRelease = false;
    if (self->m_smartRoomAudio && self->m_isSmartRoomAudioStarted) {
        self->m_smartRoomAudio->updateRemoteSpeaking(false);
    }
}

std::optional<QString> CallSession::sameRoomPeerName() const
{
    if (!m_smartRoomAudio) {
        return std::nullopt;
    }
    std::optional<QString> identity = m_smartRoomAudio->roomAudioDevice();
    if (!identity) {
        const QStringList coLocated = sortedByCodePoint(m_smartRoomAudio->coLocated());
        if (coLocated.isEmpty()) {
            return std::nullopt;
        }
        identity = coLocated.first();
    }
    for (const CallParticipant &participant : participants()) {
        if (participant.id == *identity) {
            return participant.displayName;
        }
    }
    return std::nullopt;
}

void CallSession::answerNotMyRoom()
{
    m_micMutedByRoomAudio = false;
    if (m_smartRoomAudio) {
        m_smartRoomAudio->optOut();
    }
}

void CallSession::takeRoomAudioAction(const RoomAudioAction &action)
{
    m_pendingRoomAudioAction = action;
    m_rendersRemoteAudio = action.renderRemoteAudio;
    reconcileRoomAudio();
}

// The run starts on a later turn of the event loop: it is asked for from
// inside the coordinator's decision pass and the roster refresh, which it
// must not re-enter. A room that is not connected can switch nothing: the
// run waits for the connection.
void CallSession::reconcileRoomAudio()
{
    if (!m_isSmartRoomAudioStarted) {
        return;
    }
    m_roomAudioNeedsReconcile = true;
    if (!m_isApplyingRoomAudio && m_state.kind() == CallState::Kind::connected) {
        m_isApplyingRoomAudio = true;
        QMetaObject::invokeMethod(
            this, [this] { applyingRoomAudio(QPointer(this)); }, Qt::QueuedConnection);
    }
}

// Runs one after the other, so two actions never switch the microphone or a
// subscription against each other; whatever was asked meanwhile is carried
// out before the run ends.
QCoro::Task<> CallSession::applyingRoomAudio(QPointer<CallSession> self)
{
    while (self && self->m_isSmartRoomAudioStarted && self->m_roomAudioNeedsReconcile
           && self->m_state.kind() == CallState::Kind::connected) {
        self->m_roomAudioNeedsReconcile = false;
        if (const std::optional<RoomAudioAction> action = std::exchange(self->m_pendingRoomAudioAction, {})) {
            QCoro::Task<> switching = applyMicrophoneAction(self, *action);
            co_await std::move(switching);
            if (!self) {
                co_return;
            }
        }
        QCoro::Task<> subscribing = applySubscriptions(self);
        co_await std::move(subscribing);
    }
    if (self) {
        self->m_isApplyingRoomAudio = false;
    }
}

// Only a microphone that smart room audio turned off comes back on; one off
// for any other reason stays off. Deafened, it comes back only with the
// undeafening.
QCoro::Task<> CallSession::applyMicrophoneAction(QPointer<CallSession> self, RoomAudioAction action)
{
    if (action.publishMicrophone) {
        const bool wasMuted = std::exchange(self->m_micMutedByRoomAudio, false);
        if (wasMuted && self->m_isDeafened) {
            self->m_microphoneWasEnabledBeforeDeafen = true;
        } else if (wasMuted && !self->m_isMicrophoneEnabled) {
            QCoro::Task<> switching = switchingMicrophone(self, true, false);
            co_await std::move(switching);
        }
    } else if (self->m_isMicrophoneEnabled) {
        self->m_micMutedByRoomAudio = true;
        QCoro::Task<> switching = switchingMicrophone(self, false, false);
        co_await std::move(switching);
    }
}

bool CallSession::roomAudioHoldsMicrophone() const
{
    const std::optional<RoomAudioAction> &last
        = m_smartRoomAudio && m_isSmartRoomAudioStarted ? m_smartRoomAudio->lastAction() : std::nullopt;
    return last && !last->publishMicrophone;
}

bool CallSession::wantsAudioOf(const QString &identity) const
{
    return !m_smartRoomAudio->coLocated().contains(identity) && m_rendersRemoteAudio;
}

bool CallSession::subscriptionsDiffer() const
{
    const QList<MediaParticipant> remotes = m_room->remoteParticipants();
    return std::any_of(remotes.cbegin(), remotes.cend(), [this](const MediaParticipant &participant) {
        const bool wanted = wantsAudioOf(participant.identity);
        return !participant.identity.isEmpty()
            && std::any_of(participant.tracks.cbegin(), participant.tracks.cend(),
                           [wanted](const MediaTrackPublication &track) {
                               return track.isAudio() && track.isSubscribed != wanted;
                           });
    });
}

// The room is read afresh for every participant, since it changes while a
// subscription is under way. A failed change is left for the next run. A
// track the room shows unsubscribed may still be on its way in: one not
// wanted is declined all the same, or its sound would play until it arrived.
QCoro::Task<> CallSession::applySubscriptions(QPointer<CallSession> self)
{
    const QList<MediaParticipant> remotes = self->m_room->remoteParticipants();
    for (const MediaParticipant &listed : remotes) {
        if (!self || !self->m_isSmartRoomAudioStarted) {
            co_return;
        }
        if (listed.identity.isEmpty()) {
            continue;
        }
        for (const MediaTrackPublication &track : listed.tracks) {
            if (!self) {
                co_return;
            }
            const bool wanted = self->wantsAudioOf(listed.identity);
            if (!track.isAudio() || (wanted && track.isSubscribed)) {
                continue;
            }
            try {
                QCoro::Task<> changing = self->m_room->setSubscribed(track.sid, wanted);
                co_await std::move(changing);
            } catch (const std::exception &) {
            }
        }
    }
}
