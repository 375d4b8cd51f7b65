#include "call/CallRoomAudioLink.h"

#include "call/DeviceCatalog.h"
#include "call/DeviceSettings.h"
#include "roomaudio/IdentityOrder.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kRemoteSpeechLinger {600};

} // namespace

CallRoomAudioLink::CallRoomAudioLink(SmartRoomAudioCoordinator *coordinator, MediaRoom &room, DeviceCatalog &devices,
                                     DeviceSettings &settings, Sleeper sleep, Call call, QObject *parent)
    : QObject(parent)
    , m_coordinator(coordinator)
    , m_room(room)
    , m_devices(devices)
    , m_settings(settings)
    , m_sleep(std::move(sleep))
    , m_call(std::move(call))
{
    if (!m_coordinator) {
        return;
    }
    const QPointer<CallRoomAudioLink> self(this);
    m_coordinator->onApply = [self](const RoomAudioAction &action) {
        if (self) {
            self->takeAction(action);
        }
    };
    // Who counts as in this room decides whose audio is received, whether
    // the action changed or not.
    connect(m_coordinator, &SmartRoomAudioCoordinator::coLocatedChanged, this, [this] { reconcile(); });
    // A microphone plugged in may be what a listener that could not start
    // was missing.
    connect(&m_devices, &DeviceCatalog::microphonesChanged, m_coordinator,
            &SmartRoomAudioCoordinator::noteInputDevicesChanged);
}

void CallRoomAudioLink::start(const QString &localIdentity)
{
    if (!m_coordinator) {
        return;
    }
    m_isStarted = true;
    m_localIdentity = localIdentity;
    m_coordinator->start(localIdentity, localNetworkGroup(), m_preferences);
    m_coordinator->updateLocalOutput(currentOutputKind());
    m_coordinator->updateLocalGroupId(localNetworkGroup());
    m_coordinator->update(peers());
}

void CallRoomAudioLink::stop()
{
    ++m_remoteSpeechGeneration;
    m_hasRemoteSpeechRelease = false;
    m_hasMutedMicrophone = false;
    m_pendingAction.reset();
    m_rendersRemoteAudio = true;
    m_needsReconcile = false;
    if (m_coordinator && m_isStarted) {
        m_coordinator->stop();
    }
    m_isStarted = false;
    m_localIdentity.reset();
}

// Only a call the coordinator was started for is fed: a roster read between
// calls would leave stale news for the next one. While the room is not
// connected its empty roster is no news either: smart room audio pauses.
void CallRoomAudioLink::feed()
{
    if (!m_coordinator || !m_isStarted || !m_call.isConnected()) {
        return;
    }
    const std::optional<MediaParticipant> local = m_room.localParticipant();
    m_coordinator->updateLocalGroupId(localNetworkGroup());
    m_coordinator->update(peers());
    m_coordinator->updateLocalOutput(currentOutputKind());
    pushRemoteSpeaking();
    m_coordinator->updateMicrophoneUserMuted(!(local && local->isMicrophoneEnabled()) && !m_hasMutedMicrophone);
    if (subscriptionsDiffer()) {
        reconcile();
    }
}

void CallRoomAudioLink::noteConnected()
{
    if (m_needsReconcile) {
        reconcile();
    }
}

void CallRoomAudioLink::receive(const QByteArray &data, const QString &sender)
{
    if (!m_coordinator || !m_isStarted) {
        return;
    }
    if (const std::optional<SmartRoomAudioPayload> payload = SmartRoomAudioPayload::decode(data)) {
        m_coordinator->receive(*payload, sender);
    }
}

QList<SmartRoomAudioCoordinator::Peer> CallRoomAudioLink::peers() const
{
    QList<SmartRoomAudioCoordinator::Peer> peers;
    for (const MediaParticipant &participant : m_room.remoteParticipants()) {
        if (!participant.identity.isEmpty()) {
            peers.append({participant.identity, m_call.networkGroupOf(participant)});
        }
    }
    return peers;
}

std::optional<QString> CallRoomAudioLink::localNetworkGroup() const
{
    const std::optional<MediaParticipant> local = m_room.localParticipant();
    return local ? m_call.networkGroupOf(*local) : std::nullopt;
}

OutputDeviceKind CallRoomAudioLink::currentOutputKind() const
{
    std::vector<OutputDeviceKinds::Device> speakers;
    for (const DeviceOption &option : m_devices.speakers()) {
        speakers.push_back({option.id, option.name, option.isSystemDefault});
    }
    return OutputDeviceKinds::resolve(m_preferences.outputDeviceMode, speakers, m_settings.speakerId());
}

// Speech from outside the room is told at once; its end only once it has
// stayed away a moment, and speech of co-located people never counts.
void CallRoomAudioLink::pushRemoteSpeaking()
{
    const QSet<QString> &coLocated = m_coordinator->coLocated();
    const QStringList speakers = m_room.activeSpeakers();
    const bool outsideSpeech = std::any_of(speakers.cbegin(), speakers.cend(), [&](const QString &identity) {
        return !identity.isEmpty() && identity != m_localIdentity && !coLocated.contains(identity);
    });
    if (outsideSpeech) {
        ++m_remoteSpeechGeneration;
        m_hasRemoteSpeechRelease = false;
        m_coordinator->updateRemoteSpeaking(true);
    } else if (!m_hasRemoteSpeechRelease) {
        m_hasRemoteSpeechRelease = true;
        releasingRemoteSpeech(QPointer(this), ++m_remoteSpeechGeneration);
    }
}

QCoro::Task<> CallRoomAudioLink::releasingRemoteSpeech(QPointer<CallRoomAudioLink> self, quint64 generation)
{
    QCoro::Task<> waiting = self->m_sleep(kRemoteSpeechLinger);
    co_await std::move(waiting);
    if (!self || self->m_remoteSpeechGeneration != generation) {
        co_return;
    }
    self->m_hasRemoteSpeechRelease = false;
    if (self->m_isStarted) {
        self->m_coordinator->updateRemoteSpeaking(false);
    }
}

std::optional<QString> CallRoomAudioLink::sameRoomPeer() const
{
    if (!m_coordinator) {
        return std::nullopt;
    }
    if (const std::optional<QString> &device = m_coordinator->roomAudioDevice()) {
        return device;
    }
    const QStringList coLocated = sortedByCodePoint(m_coordinator->coLocated());
    return coLocated.isEmpty() ? std::nullopt : std::optional(coLocated.first());
}

void CallRoomAudioLink::answerNotMyRoom()
{
    m_hasMutedMicrophone = false;
    if (m_coordinator) {
        m_coordinator->optOut();
    }
}

void CallRoomAudioLink::noteUserTurnedMicrophoneOn()
{
    if (m_coordinator && m_coordinator->holdsMicrophone()) {
        answerNotMyRoom();
    }
}

void CallRoomAudioLink::takeAction(const RoomAudioAction &action)
{
    m_pendingAction = action;
    m_rendersRemoteAudio = action.renderRemoteAudio;
    reconcile();
}

// The run starts on a later turn of the event loop: it is asked for from
// inside the coordinator's decision pass and the roster refresh, which it
// must not re-enter. A room that is not connected can switch nothing: the
// run waits for the connection.
void CallRoomAudioLink::reconcile()
{
    if (!m_isStarted) {
        return;
    }
    m_needsReconcile = true;
    if (!m_isApplying && m_call.isConnected()) {
        m_isApplying = true;
        QMetaObject::invokeMethod(
            this, [this] { applying(QPointer(this)); }, Qt::QueuedConnection);
    }
}

// Runs one after the other, so two actions never switch the microphone or a
// subscription against each other; whatever was asked meanwhile is carried
// out before the run ends.
QCoro::Task<> CallRoomAudioLink::applying(QPointer<CallRoomAudioLink> self)
{
    while (self && self->m_isStarted && self->m_needsReconcile && self->m_call.isConnected()) {
        self->m_needsReconcile = false;
        if (const std::optional<RoomAudioAction> action = std::exchange(self->m_pendingAction, {})) {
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
        self->m_isApplying = false;
    }
}

// Only a microphone that the link turned off comes back on; one off for any
// other reason stays off.
QCoro::Task<> CallRoomAudioLink::applyMicrophoneAction(QPointer<CallRoomAudioLink> self, RoomAudioAction action)
{
    if (action.publishMicrophone) {
        if (self->handOverMutedMicrophone()) {
            QCoro::Task<> switching = self->m_call.giveMicrophoneBack();
            co_await std::move(switching);
        }
    } else if (self->m_call.isMicrophoneOn()) {
        self->m_hasMutedMicrophone = true;
        QCoro::Task<> switching = self->m_call.turnMicrophoneOff();
        co_await std::move(switching);
    }
}

bool CallRoomAudioLink::decidedMicrophoneOff() const
{
    const std::optional<RoomAudioAction> &last
        = m_coordinator && m_isStarted ? m_coordinator->lastAction() : std::nullopt;
    return last && !last->publishMicrophone;
}

bool CallRoomAudioLink::wantsAudioOf(const QString &identity) const
{
    return !m_coordinator->coLocated().contains(identity) && m_rendersRemoteAudio;
}

bool CallRoomAudioLink::subscriptionsDiffer() const
{
    const QList<MediaParticipant> remotes = m_room.remoteParticipants();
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
QCoro::Task<> CallRoomAudioLink::applySubscriptions(QPointer<CallRoomAudioLink> self)
{
    const QList<MediaParticipant> remotes = self->m_room.remoteParticipants();
    for (const MediaParticipant &listed : remotes) {
        if (!self || !self->m_isStarted) {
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
                QCoro::Task<> changing = self->m_room.setSubscribed(track.sid, wanted);
                co_await std::move(changing);
            } catch (const std::exception &) {
            }
        }
    }
}
