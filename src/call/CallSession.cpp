#include "call/CallSession.h"

#include "foundation/Log.h"
#include "foundation/PlendixDefaults.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "service/APIError.h"

namespace {

const QString kRoomLocked = QStringLiteral("roomLocked");

} // namespace

CallSession::CallSession(WorkspacesAPI api, DeviceCatalog &devices, DeviceSettings *settings,
                         Localization &localization, SmartRoomAudioCoordinator *smartRoomAudio,
                         const MediaRoomFactory &makeRoom, Sleeper sleep, Clock clock, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_devices(devices)
    , m_ownDeviceSettings(settings ? nullptr : std::make_unique<DeviceSettings>(PlendixDefaults::store()))
    , m_deviceSettings(settings ? settings : m_ownDeviceSettings.get())
    , m_localization(localization)
    , m_sleep(std::move(sleep))
    , m_clock(std::move(clock))
    , m_room(makeRoom(roomOptions()))
    , m_volumes(std::make_unique<CallVolumes>(*m_room))
    , m_roomAudio(std::make_unique<CallRoomAudioLink>(smartRoomAudio, *m_room, devices, *m_deviceSettings,
                                                      m_clock.sleep, roomAudioCall()))
    , m_shotTaker(std::make_unique<BubbleShotTaker>(*m_room, *m_deviceSettings, m_clock.sleep))
    , m_recordingAndLock(std::make_unique<CallRecordingAndLock>(m_api, localization))
    , m_cameraEffects(std::make_unique<CallCameraEffects>(*m_room, localization, m_clock.sleep))
    , m_chat(new ChatLog(m_clock.sleep, this))
    , m_presence(new CallPresenceStore(m_clock.sleep, this))
    , m_strokes(new StrokeStore({m_clock.now, m_clock.sleep}, this))
    , m_sharePublisher(new ScreenSharePublisher(m_clock.sleep, this))
{
    followRoster();
    followOwnMedia();
    followRoom();
    installRoomAudioMessages();
    followCollaborators();
}

// What the collaborators tell that changes the engine's own state; views
// read each collaborator itself.
void CallSession::followCollaborators()
{
    connect(m_shotTaker.get(), &BubbleShotTaker::avatarSaved, this,
            [this](const QString &key) { setLocalAvatarKey(key); });
    connect(m_recordingAndLock.get(), &CallRecordingAndLock::cueRequested, this, [this](CallCue cue) { playCue(cue); });
    connect(m_recordingAndLock.get(), &CallRecordingAndLock::requestFailed, this,
            [this](const QString &notice) { setDeviceNotice(notice); });
}

CallSession::~CallSession() = default;

MediaRoomOptions CallSession::roomOptions()
{
    return MediaRoomOptions {};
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
        refusal = CallEndReason::ofMediaRefusal(error.refusal());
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
    self->applySelectedInputDevice();
    self->applySelectedOutputDevice();
    // A call begins with both on, unless the user turned one off while it
    // was connecting.
    QCoro::Task<> turningOn = turnOnLocalMedia(self, room, self->m_chosenMedia);
    co_await std::move(turningOn);
    if (!isCurrent(self, startedBy)) {
        QCoro::Task<> abandoning = abandonConnect(room);
        co_await std::move(abandoning);
        co_return;
    }
    self->m_cameraEffects->attach();
    self->m_recordingAndLock->applyRoomMetadata(self->m_room->metadata());
    self->m_roomAudio->start(grant.identity);
    self->rebuildRoster();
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

// A microphone or camera that cannot be opened leaves the call without it.
// The camera waits for the microphone to open: what the user switches
// meanwhile is their latest choice, which the join neither undoes nor
// repeats. While rejoining, their switches wait for the join to make them.
QCoro::Task<> CallSession::turnOnLocalMedia(QPointer<CallSession> self, QPointer<MediaRoom> room, ChosenMedia media)
{
    const quint64 microphoneSwitches = self->m_microphoneSwitch.count;
    const quint64 cameraSwitches = self->m_cameraSwitch.count;
    if (media.microphone) {
        QCoro::Task<> microphone
            = switchAtJoin(room->local().setMicrophoneEnabled(true), QStringLiteral("the microphone stays off: "));
        co_await std::move(microphone);
    }
    if (!self || !room) {
        co_return;
    }
    if (self->m_microphoneSwitch.count != microphoneSwitches && !self->m_microphoneSwitch.enabled) {
        QCoro::Task<> muting
            = switchAtJoin(room->local().setMicrophoneEnabled(false), QStringLiteral("the microphone stays on: "));
        co_await std::move(muting);
    }
    const bool cameraSwitched = self->m_cameraSwitch.count != cameraSwitches;
    const bool turnsOnCamera = cameraSwitched ? self->m_isRejoining && self->m_cameraSwitch.enabled : media.camera;
    if (!self || !room || !turnsOnCamera) {
        co_return;
    }
    QCoro::Task<> camera = switchAtJoin(room->local().setCameraEnabled(true, self->cameraCapture()),
                                        QStringLiteral("the camera stays off: "));
    co_await std::move(camera);
}

QCoro::Task<> CallSession::switchAtJoin(QCoro::Task<> switching, QString failure)
{
    try {
        co_await std::move(switching);
    } catch (const std::exception &error) {
        Log::write(Log::Category::call, failure + QString::fromUtf8(error.what()));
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
    self->setPendingRemoval(std::nullopt);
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

std::optional<CallSession::Generation> CallSession::currentCall() const
{
    if (!m_grant) {
        return std::nullopt;
    }
    return Generation {&CallSession::m_callGeneration, m_callGeneration};
}

void CallSession::endCall()
{
    ++m_callGeneration;
    m_cameraEffects->endTransientLabel();
    m_shotTaker->dismiss();
    m_roomAudio->stop();
    setGrant(std::nullopt);
    forgetCall();
    m_recordingAndLock->endCall();
    setChatRequested(false);
    setDrawingEnabled(false);
    m_chosenMedia = {};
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

void CallSession::setIsMicrophoneEnabled(bool isEnabled)
{
    if (isEnabled != m_isMicrophoneEnabled) {
        m_isMicrophoneEnabled = isEnabled;
        emit isMicrophoneEnabledChanged();
    }
}

void CallSession::setIsCameraEnabled(bool isEnabled)
{
    if (isEnabled != m_isCameraEnabled) {
        m_isCameraEnabled = isEnabled;
        emit isCameraEnabledChanged();
    }
}

void CallSession::setDeviceNotice(const QString &notice)
{
    if (notice != m_deviceNotice) {
        m_deviceNotice = notice;
        emit deviceNoticeChanged();
    }
}
