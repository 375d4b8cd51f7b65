#include "call/CallSession.h"

#include "foundation/Log.h"
#include "foundation/PlendixDefaults.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "service/APIError.h"
#include "service/KnockSchedule.h"

#include <algorithm>

namespace {

const QString kRoomLocked = QStringLiteral("roomLocked");

// A refusal that another attempt cannot change: one of the service's
// refusal codes, or a refused sign-in, permission or room. Anything else (no
// answer at all, a server in trouble) may pass with time.
std::optional<CallEndReason> finalRefusal(const APIError &error)
{
    const std::optional<QString> code = error.refusalCode();
    const int status = error.status();
    if (code || status == 401 || status == 403 || status == 404) {
        return CallEndReason(code, error.message());
    }
    return std::nullopt;
}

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

CallSession::CallSession(WorkspacesAPI api, DeviceCatalog &devices, DeviceSettings *settings,
                         Localization &localization, SmartRoomAudioCoordinator *smartRoomAudio,
                         const MediaRoomFactory &makeRoom, Sleeper sleep, Clock clock, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_ownDeviceSettings(settings ? nullptr : std::make_unique<DeviceSettings>(PlendixDefaults::store()))
    , m_deviceSettings(settings ? settings : m_ownDeviceSettings.get())
    , m_sleep(std::move(sleep))
    , m_room(makeRoom(roomOptions()))
    , m_chat(new ChatLog(clock.sleep, this))
    , m_presence(new CallPresenceStore(clock.sleep, this))
    , m_strokes(new StrokeStore({clock.now, clock.sleep}, this))
    , m_sharePublisher(new ScreenSharePublisher(clock.sleep, this))
    , m_roomAudio(std::make_unique<CallRoomAudioLink>(smartRoomAudio, *m_room, devices, *m_deviceSettings, clock.sleep,
                                                      roomAudioCall()))
    , m_shotTaker(std::make_unique<BubbleShotTaker>(*m_room, *m_deviceSettings, clock.sleep))
    , m_recordingAndLock(std::make_unique<CallRecordingAndLock>(m_api, localization))
    , m_cameraEffects(std::make_unique<CallCameraEffects>(*m_room, localization, clock.sleep))
    , m_roster(std::make_unique<CallRoster>(*this, m_api, *m_room, *m_roomAudio, *m_sharePublisher))
    , m_ownMedia(std::make_unique<CallOwnMedia>(*this, *m_room, devices, *m_deviceSettings, localization, *m_roomAudio,
                                                *m_cameraEffects, *m_roster))
    , m_messages(std::make_unique<CallMessages>(*this, m_api, *m_room, clock, *m_chat, *m_presence, *m_strokes,
                                                *m_roster, *m_roomAudio))
{
    followRoom();
    followCollaborators();
}

CallSession::~CallSession() = default;

MediaRoomOptions CallSession::roomOptions()
{
    return MediaRoomOptions {};
}

// What the collaborators tell that changes the engine's own state; views
// read each collaborator itself.
void CallSession::followCollaborators()
{
    connect(m_shotTaker.get(), &BubbleShotTaker::avatarSaved, this,
            [this](const QString &key) { m_roster->setLocalAvatarKey(key); });
    connect(m_recordingAndLock.get(), &CallRecordingAndLock::cueRequested, this,
            [this](CallCue cue) { m_roster->playCue(cue); });
    connect(m_recordingAndLock.get(), &CallRecordingAndLock::requestFailed, this,
            [this](const QString &notice) { m_ownMedia->setDeviceNotice(notice); });
}

CallRoomAudioLink::Call CallSession::roomAudioCall()
{
    return {
        .isConnected = [this] { return m_state.kind() == CallState::Kind::connected; },
        .networkGroupOf =
            [this](const MediaParticipant &participant) {
                const std::optional<ParticipantMetadata> about = m_roster->metadata(participant);
                return about ? about->networkGroupId : std::nullopt;
            },
        .isMicrophoneOn = [this] { return m_ownMedia->hasOwn(MediaTrackSource::microphone); },
        .turnMicrophoneOff = [this] { return m_ownMedia->setMicrophone(false, CallOwnMedia::SwitchedBy::engine); },
        .giveMicrophoneBack = [this] { return m_ownMedia->takeMicrophoneBack(); },
    };
}

void CallSession::applySmartRoomAudio(const SmartRoomAudioPreferences &preferences)
{
    m_roomAudio->setPreferences(preferences);
    if (isInCall() && m_grant) {
        m_roomAudio->start(m_grant->identity);
    }
}

QCoro::Task<bool> CallSession::join(QString roomId)
{
    m_lastRequestedRoomId = roomId;
    GrantSource fetchGrant = [api = m_api, roomId] { return api.livekitToken(roomId); };
    return joinFetchingGrant(QPointer(this), std::move(fetchGrant), roomId);
}

// An instant room has no room id to knock on: a locked one ends the attempt.
QCoro::Task<bool> CallSession::joinInstantRoom(QString code, QString displayName)
{
    GrantSource fetchGrant = [api = m_api, code, displayName] { return api.instantRoomToken(code, displayName); };
    return joinFetchingGrant(QPointer(this), std::move(fetchGrant), std::nullopt);
}

QCoro::Task<bool> CallSession::joinFetchingGrant(QPointer<CallSession> self, GrantSource fetchGrant,
                                                 std::optional<QString> knockRoomId)
{
    if (!self || self->isInCall() || self->m_state.kind() == CallState::Kind::knocking) {
        co_return false;
    }
    const quint64 generation = ++self->m_joinGeneration;
    self->m_pendingDisconnectReason.reset();
    self->setState(CallState::Kind::connecting);
    self->m_isJoining = true;

    std::optional<CallEndReason> refusal;
    bool failed = false;
    try {
        QCoro::Task<LiveKitGrant> fetching = fetchGrant();
        const LiveKitGrant grant = co_await std::move(fetching);
        // A leave while the grant was on its way: the user is no longer
        // joining, so the grant must not connect.
        if (!isCurrent(self, &CallSession::m_joinGeneration, generation)) {
            co_return true;
        }
        QCoro::Task<> connecting = connectMedia(self, grant, Generation {&CallSession::m_joinGeneration, generation});
        co_await std::move(connecting);
    } catch (const APIError &error) {
        refusal = CallEndReason(error.refusalCode(), error.message());
        failed = true;
        if (error.refusalCode() == kRoomLocked) {
            refusal.reset();
        }
    } catch (const MediaRoomError &error) {
        refusal = CallEndReason::ofMediaFailure(error);
        failed = true;
    } catch (const std::exception &) {
        refusal = CallEndReason::Kind::couldNotJoin;
        failed = true;
    }
    if (!isCurrent(self, &CallSession::m_joinGeneration, generation)) {
        co_return true;
    }
    self->m_isJoining = false;
    if (failed) {
        self->endJoin(refusal, knockRoomId);
    }
    co_return true;
}

// No refusal means the room is locked: knock on it when there is a room id.
void CallSession::endJoin(const std::optional<CallEndReason> &refusal, const std::optional<QString> &knockRoomId)
{
    setGrant(std::nullopt);
    if (refusal) {
        setState(CallState::failed(*refusal));
    } else {
        startKnocking(knockRoomId);
    }
}

// Whoever started the connect may have given it up while the room
// connected (a leave, a cancelled or declined knock, a stopped rejoin): the
// room then leaves the call again and the engine's state stays as it is.
QCoro::Task<> CallSession::connectMedia(QPointer<CallSession> self, LiveKitGrant grant, Generation startedBy)
{
    self->setGrant(grant);
    self->m_recordingAndLock->beginConnection();
    self->m_chat->setLocalIdentity(grant.identity);
    QPointer<MediaRoom> room = self->m_room.get();
    QCoro::Task<> connecting = room->connectToRoom(grant.url, grant.token);
    co_await std::move(connecting);
    if (!isCurrent(self, startedBy)) {
        QCoro::Task<> abandoning = abandonConnect(room);
        co_await std::move(abandoning);
        co_return;
    }
    self->m_sharePublisher->setRoom(room);
    CallOwnMedia *ownMedia = self->m_ownMedia.get();
    ownMedia->applySelectedInputDevice();
    ownMedia->applySelectedOutputDevice();
    // A call begins with both on, unless the user turned one off while it
    // was connecting.
    QCoro::Task<> turningOn = ownMedia->turnOnForJoin();
    co_await std::move(turningOn);
    if (!isCurrent(self, startedBy)) {
        QCoro::Task<> abandoning = abandonConnect(room);
        co_await std::move(abandoning);
        co_return;
    }
    self->m_cameraEffects->attach();
    self->m_recordingAndLock->applyRoomMetadata(self->m_room->metadata());
    self->m_roomAudio->start(grant.identity);
    self->m_roster->rebuild();
}

// The engine may be gone with its room; then nothing is left to leave.
QCoro::Task<> CallSession::abandonConnect(QPointer<MediaRoom> room)
{
    if (!room) {
        co_return;
    }
    try {
        QCoro::Task<> disconnecting = room->disconnectFromRoom();
        co_await std::move(disconnecting);
    } catch (const std::exception &) {
    }
}

void CallSession::startLeave()
{
    leave();
}

QCoro::Task<> CallSession::leave()
{
    return leaving(QPointer(this));
}

QCoro::Task<> CallSession::leaving(QPointer<CallSession> self)
{
    // Marked first, so that the room's disconnected report during the
    // teardown ends the call rather than starting a rejoin.
    self->m_isLeaving = true;
    self->m_isJoining = false;
    ++self->m_joinGeneration;
    self->m_cameraEffects->endTransientLabel();
    self->m_shotTaker->dismiss();
    self->m_roster->setPendingRemoval(std::nullopt);
    self->cancelKnocking();
    self->stopRejoining();
    // Shares end while the room can still take them back.
    QCoro::Task<> stoppingShares = self->m_sharePublisher->stopAll();
    co_await std::move(stoppingShares);
    if (!self) {
        co_return;
    }
    QCoro::Task<> disconnecting = self->m_room->disconnectFromRoom();
    co_await std::move(disconnecting);
    if (!self) {
        co_return;
    }
    self->m_pendingDisconnectReason.reset();
    self->setState(CallState::Kind::idle);
    self->m_isLeaving = false;
}

void CallSession::acknowledgeEnding()
{
    if (m_state.kind() == CallState::Kind::failed) {
        m_pendingDisconnectReason.reset();
        setState(CallState::Kind::idle);
    }
}

bool CallSession::isCurrent(const QPointer<CallSession> &self, quint64 CallSession::*counter, quint64 generation)
{
    return self && (*self).*counter == generation;
}

bool CallSession::isCurrent(const QPointer<CallSession> &self, Generation generation)
{
    return isCurrent(self, generation.counter, generation.value);
}

void CallSession::endCall()
{
    m_cameraEffects->endTransientLabel();
    m_shotTaker->dismiss();
    m_roomAudio->stop();
    setGrant(std::nullopt);
    m_roster->endCall();
    m_ownMedia->endCall();
    m_messages->endCall();
    // A call that ended without a leave takes its shares, and the attempts
    // still starting, with it.
    m_sharePublisher->stopAll();
    m_recordingAndLock->endCall();
}

void CallSession::setState(const CallState &state)
{
    if (state == m_state) {
        return;
    }
    // Knocking follows a join the service refused; the call it was to be has
    // not begun.
    if (m_state.isInCall() && !state.isInCall() && state.kind() != CallState::Kind::knocking) {
        endCall();
    }
    m_state = state;
    Log::write(Log::Category::call, QStringLiteral("state: ") + state.description());
    emit stateChanged();
}

void CallSession::setRejoining(bool isRejoining)
{
    if (isRejoining != m_isRejoining) {
        m_isRejoining = isRejoining;
        emit isRejoiningChanged();
    }
}

void CallSession::setGrant(const std::optional<LiveKitGrant> &grant)
{
    if (grant != m_grant) {
        m_grant = grant;
        emit grantChanged();
    }
}

void CallSession::startKnocking(const std::optional<QString> &roomId)
{
    if (!roomId) {
        setState(CallState::failed(CallEndReason::Kind::roomLockedNoRetry));
        return;
    }
    knockLoop(QPointer(this), *roomId, ++m_knockGeneration);
}

void CallSession::knockAnswered(bool approved)
{
    if (m_state.kind() == CallState::Kind::knocking && !approved) {
        ++m_knockGeneration;
        setState(CallState::failed(CallEndReason::Kind::knockDeclined));
    }
}

void CallSession::cancelKnocking()
{
    ++m_knockGeneration;
    if (m_state.kind() == CallState::Kind::knocking) {
        setState(CallState::Kind::idle);
    }
}

// The grant is asked for every interval; before every fifth try the knock
// goes out again, so people who joined the room since hear it too.
QCoro::Task<> CallSession::knockLoop(QPointer<CallSession> self, QString roomId, quint64 generation)
{
    const WorkspacesAPI api = self->m_api;
    const Sleeper sleep = self->m_sleep;
    constexpr quint64 CallSession::*counter = &CallSession::m_knockGeneration;

    QCoro::Task<bool> knocking = knock(api, roomId, false);
    bool delivered = co_await std::move(knocking);
    if (!isCurrent(self, counter, generation)) {
        co_return;
    }
    self->setState(CallState::knocking(roomId, delivered));
    for (int attempt = 0;; ++attempt) {
        QCoro::Task<> waiting = sleep(kKnockInterval);
        co_await std::move(waiting);
        if (!isCurrent(self, counter, generation)) {
            co_return;
        }
        if (attempt != 0 && (attempt + 1) % KnockSchedule::retriesPerKnock == 0) {
            QCoro::Task<bool> knockingAgain = knock(api, roomId, delivered);
            delivered = co_await std::move(knockingAgain);
            if (!isCurrent(self, counter, generation)) {
                co_return;
            }
            self->setState(CallState::knocking(roomId, delivered));
        }
        std::optional<LiveKitGrant> grant;
        try {
            QCoro::Task<LiveKitGrant> fetching = api.livekitToken(roomId);
            grant = co_await std::move(fetching);
        } catch (const std::exception &) {
        }
        if (!isCurrent(self, counter, generation)) {
            co_return;
        }
        if (grant) {
            QCoro::Task<> connecting = connectAdmitted(self, *grant, generation);
            co_await std::move(connecting);
            co_return;
        }
    }
}

// Whether the knock reached anybody; a failed knock keeps the last answer.
QCoro::Task<bool> CallSession::knock(WorkspacesAPI api, QString roomId, bool previous)
{
    try {
        QCoro::Task<KnockResult> knocking = api.knock(roomId);
        const KnockResult result = co_await std::move(knocking);
        co_return result.delivered;
    } catch (const std::exception &) {
    }
    co_return previous;
}

// Once admitted nothing runs any more to move the state on, so a connection
// that fails ends the call rather than leaving it knocking. Until the room is
// in the call the knock can still be cancelled or declined.
QCoro::Task<> CallSession::connectAdmitted(QPointer<CallSession> self, LiveKitGrant grant, quint64 generation)
{
    const Generation knock {&CallSession::m_knockGeneration, generation};
    std::optional<CallEndReason> failure;
    try {
        QCoro::Task<> connecting = connectMedia(self, grant, knock);
        co_await std::move(connecting);
    } catch (const MediaRoomError &error) {
        failure = error.kind() == MediaRoomError::Kind::blocked ? CallEndReason::Kind::networkBlocked
                                                                : CallEndReason::Kind::couldNotJoin;
    } catch (const std::exception &) {
        failure = CallEndReason::Kind::couldNotJoin;
    }
    if (failure && isCurrent(self, knock)) {
        self->endJoin(failure, std::nullopt);
    }
}

void CallSession::startRejoining()
{
    if (!m_grant) {
        setState(CallState::Kind::idle);
        return;
    }
    setRejoining(true);
    setState(CallState::Kind::reconnecting);
    rejoinLoop(QPointer(this), m_grant->roomId, ++m_rejoinGeneration);
}

void CallSession::stopRejoining()
{
    ++m_rejoinGeneration;
    setRejoining(false);
}

// Retries with a growing pause until the call is back, the rejoin is
// stopped or the service refuses for good.
QCoro::Task<> CallSession::rejoinLoop(QPointer<CallSession> self, QString roomId, quint64 generation)
{
    const WorkspacesAPI api = self->m_api;
    const Sleeper sleep = self->m_sleep;
    constexpr quint64 CallSession::*counter = &CallSession::m_rejoinGeneration;

    for (int attempt = 0;; ++attempt) {
        QCoro::Task<> waiting = sleep(rejoinDelay(attempt));
        co_await std::move(waiting);
        if (!isCurrent(self, counter, generation)) {
            co_return;
        }
        std::optional<CallEndReason> refusal;
        bool connected = false;
        try {
            QCoro::Task<LiveKitGrant> fetching = api.livekitToken(roomId);
            const LiveKitGrant grant = co_await std::move(fetching);
            if (!isCurrent(self, counter, generation)) {
                co_return;
            }
            QCoro::Task<> connecting = connectMedia(self, grant, Generation {counter, generation});
            co_await std::move(connecting);
            connected = true;
        } catch (const APIError &error) {
            refusal = finalRefusal(error);
        } catch (const MediaRoomError &error) {
            // Not even a fresh grant lets us back in.
            if (error.refusal() == MediaDisconnectCause::notPermitted) {
                refusal = CallEndReason::Kind::notPermitted;
            }
        } catch (const std::exception &) {
        }
        if (!isCurrent(self, counter, generation)) {
            co_return;
        }
        if (connected) {
            self->setRejoining(false);
            co_return;
        }
        if (refusal) {
            self->stopRejoining();
            self->endJoin(refusal, std::nullopt);
            co_return;
        }
    }
}

// 0.5 s before the first attempt, then doubling up to 30 s.
std::chrono::milliseconds CallSession::rejoinDelay(int attempt)
{
    return std::min(kFirstRejoinDelay * (1 << std::min(attempt, 6)), kLongestRejoinDelay);
}

// The room's events that concern the call as a whole; the roster, the own
// microphone and camera and the messages follow theirs beside their own
// code. The connections end with the engine, so an event that arrives after
// it is gone is dropped.
void CallSession::followRoom()
{
    MediaRoom *room = m_room.get();
    connect(room, &MediaRoom::connectionStateChanged, this, [this](MediaConnectionState state) { apply(state); });
    connect(room, &MediaRoom::disconnected, this, [this](std::optional<MediaDisconnectCause> cause) { apply(cause); });
    connect(room, &MediaRoom::roomMetadataChanged, m_recordingAndLock.get(), &CallRecordingAndLock::applyRoomMetadata);
    // A newly published track is subscribed by the room unless declined at
    // once: one of a participant in this room must be declined before its
    // sound arrives.
    connect(room, &MediaRoom::trackPublished, this, [this] { m_roomAudio->reconcile(); });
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
        m_roster->clearParticipants();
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
            m_messages->reannounceHand();
            m_roster->volumes().reapply();
        }
        m_roomAudio->noteConnected();
        break;
    }
    }
    m_roster->rebuild();
    m_ownMedia->showOwnMedia();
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
        m_roster->clearParticipants();
        setState(CallState::failed(*verdict));
    }
}
