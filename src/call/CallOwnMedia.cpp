#include "call/CallOwnMedia.h"

#include "call/CallCameraEffects.h"
#include "call/CallRoomAudioLink.h"
#include "call/CallRoster.h"
#include "call/CallSession.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <algorithm>

namespace {

const QString kSwitchedToDefault = QStringLiteral("room.deviceNotice.switchedToDefault");
const QString kCouldNotOpen = QStringLiteral("room.deviceNotice.couldNotOpen");

bool offers(const QList<DeviceOption> &devices, const QString &id)
{
    return std::any_of(devices.cbegin(), devices.cend(), [&id](const DeviceOption &device) { return device.id == id; });
}

} // namespace

CallOwnMedia::CallOwnMedia(const CallSession &call, MediaRoom &room, DeviceCatalog &devices, DeviceSettings &settings,
                           const Localization &localization, CallRoomAudioLink &roomAudio,
                           CallCameraEffects &cameraEffects, CallRoster &roster, QObject *parent)
    : QObject(parent)
    , m_call(call)
    , m_room(room)
    , m_devices(devices)
    , m_deviceSettings(settings)
    , m_localization(localization)
    , m_roomAudio(roomAudio)
    , m_cameraEffects(cameraEffects)
    , m_roster(roster)
{
    followRoom();
}

// The one way the own microphone and camera reach the controls: as the room
// reports them, never ahead of it, so a switch under way shows nothing until
// the room says it took effect, and a mute the room made itself (a device
// that stopped) shows the same way.
void CallOwnMedia::followRoom()
{
    MediaRoom *room = &m_room;
    const auto ownTrackReported = [this](const QString &identity) {
        if (m_call.grant() && identity == m_call.grant()->identity) {
            showOwnMedia();
        }
    };
    connect(room, &MediaRoom::trackPublished, this, ownTrackReported);
    connect(room, &MediaRoom::trackUnpublished, this, ownTrackReported);
    connect(room, &MediaRoom::trackMutedChanged, this, ownTrackReported);
    connect(room, &MediaRoom::localDeviceFailed, this, &CallOwnMedia::localDeviceFailed);
}

void CallOwnMedia::showOwnMedia()
{
    const std::optional<MediaParticipant> local = m_room.localParticipant();
    setIsMicrophoneEnabled(local && local->isMicrophoneEnabled());
    setIsCameraEnabled(local && local->isCameraEnabled());
    rememberOwnMedia();
}

// Only the settled call tells what the user chose; the room while a rejoin
// connects is half way there.
void CallOwnMedia::rememberOwnMedia()
{
    const std::optional<MediaParticipant> local = m_room.localParticipant();
    if (local && m_call.state().kind() == CallState::Kind::connected && !m_call.isRejoining()) {
        m_chosenMedia = {local->isMicrophoneEnabled(), local->isCameraEnabled()};
    }
}

bool CallOwnMedia::hasOwn(MediaTrackSource source) const
{
    const std::optional<MediaParticipant> local = m_room.localParticipant();
    if (!local) {
        return false;
    }
    return source == MediaTrackSource::camera ? local->isCameraEnabled() : local->isMicrophoneEnabled();
}

bool CallOwnMedia::isDeafened() const
{
    return m_roster.volumes().isDeafened();
}

QCoro::Task<> CallOwnMedia::turnOnForJoin()
{
    return turningOnForJoin(QPointer(this), &m_room, m_chosenMedia);
}

// A microphone or camera that cannot be opened leaves the call without it.
// The camera waits for the microphone to open: what the user switches
// meanwhile is their latest choice, which the join neither undoes nor
// repeats. While rejoining, their switches wait for the join to make them.
QCoro::Task<> CallOwnMedia::turningOnForJoin(QPointer<CallOwnMedia> self, QPointer<MediaRoom> room, ChosenMedia media)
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
    const bool turnsOnCamera
        = cameraSwitched ? self->m_call.isRejoining() && self->m_cameraSwitch.enabled : media.camera;
    if (!self || !room || !turnsOnCamera) {
        co_return;
    }
    QCoro::Task<> camera = switchAtJoin(room->local().setCameraEnabled(true, self->cameraCapture()),
                                        QStringLiteral("the camera stays off: "));
    co_await std::move(camera);
}

// Never throws: a device that cannot be switched stays as it was, and the
// log says so after failure.
QCoro::Task<> CallOwnMedia::switchAtJoin(QCoro::Task<> switching, QString failure)
{
    try {
        co_await std::move(switching);
    } catch (const std::exception &error) {
        Log::write(Log::Category::call, failure + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> CallOwnMedia::setMicrophone(bool enabled, SwitchedBy switchedBy)
{
    return switchingMicrophone(QPointer(this), enabled, switchedBy);
}

QCoro::Task<> CallOwnMedia::setCamera(bool enabled)
{
    return switchingCamera(QPointer(this), enabled);
}

QCoro::Task<> CallOwnMedia::setDeafened(bool deafened)
{
    return deafening(QPointer(this), deafened);
}

QCoro::Task<> CallOwnMedia::selectMicrophone(std::optional<QString> id)
{
    return selectingMicrophone(QPointer(this), std::move(id));
}

QCoro::Task<> CallOwnMedia::selectCamera(std::optional<QString> id)
{
    return selectingCamera(QPointer(this), std::move(id));
}

QCoro::Task<> CallOwnMedia::switchingMicrophone(QPointer<CallOwnMedia> self, bool enabled, SwitchedBy switchedBy)
{
    const bool byUser = switchedBy == SwitchedBy::user;
    // The user turning the microphone on where smart room audio keeps it
    // silent answers that this computer is not in that room.
    if (byUser && enabled) {
        self->m_roomAudio.noteUserTurnedMicrophoneOn();
    }
    self->m_microphoneSwitch = {self->m_microphoneSwitch.count + 1, enabled};
    const bool isRejoining = self->m_call.isRejoining();
    // The user's choice holds whatever the call is doing, a join still
    // connecting included: the join and a rejoin turn the microphone on only
    // as asked last. While the engine rejoins every switch is such a choice.
    if (self->m_call.isInCall() && (byUser || isRejoining)) {
        self->m_chosenMedia.microphone = enabled;
    }
    // While the engine rejoins there is no room to switch.
    if (isRejoining) {
        co_return;
    }
    QCoro::Task<> switching
        = withDeviceRecovery(self, DeviceKind::microphone, [self, enabled] { return openMicrophone(self, enabled); });
    co_await std::move(switching);
    if (self) {
        self->rememberOwnMedia();
    }
}

QCoro::Task<> CallOwnMedia::switchingCamera(QPointer<CallOwnMedia> self, bool enabled)
{
    self->m_cameraSwitch = {self->m_cameraSwitch.count + 1, enabled};
    if (self->m_call.isInCall()) {
        self->m_chosenMedia.camera = enabled;
    }
    if (self->m_call.isRejoining()) {
        co_return;
    }
    QCoro::Task<> switching
        = withDeviceRecovery(self, DeviceKind::camera, [self, enabled] { return openCamera(self, enabled); });
    co_await std::move(switching);
    if (self) {
        self->rememberOwnMedia();
    }
}

// The input device goes to the room before every switch, off as well as on.
QCoro::Task<> CallOwnMedia::openMicrophone(QPointer<CallOwnMedia> self, bool enabled)
{
    if (!self) {
        co_return;
    }
    self->applySelectedInputDevice();
    QPointer<MediaRoom> room = &self->m_room;
    QCoro::Task<> switching = room->local().setMicrophoneEnabled(enabled);
    co_await std::move(switching);
}

QCoro::Task<> CallOwnMedia::openCamera(QPointer<CallOwnMedia> self, bool enabled)
{
    if (!self) {
        co_return;
    }
    QPointer<MediaRoom> room = &self->m_room;
    QCoro::Task<> switching = room->local().setCameraEnabled(enabled, self->cameraCapture());
    co_await std::move(switching);
    if (self && enabled) {
        self->m_cameraEffects.attach();
    }
}

// A saved camera that is not there now is kept for when it comes back; the
// room's default camera serves meanwhile.
MediaCameraCapture CallOwnMedia::cameraCapture() const
{
    MediaCameraCapture capture = CallSession::roomOptions().cameraCapture;
    if (const std::optional<DeviceOption> saved = m_devices.camera(m_deviceSettings.cameraId())) {
        capture.deviceId = saved->id;
    }
    return capture;
}

// One try, and when that fails a second one after the saved device of the
// kind, if it has gone, has made way for the default. Never throws.
QCoro::Task<> CallOwnMedia::withDeviceRecovery(QPointer<CallOwnMedia> self, DeviceKind kind, DeviceBody body)
{
    self->setDeviceNotice({});
    QCoro::Task<std::optional<QString>> trying = attempt(body);
    const std::optional<QString> firstError = co_await std::move(trying);
    if (!firstError || !self) {
        co_return;
    }
    Log::write(Log::Category::call, rawValue(kind) + QStringLiteral(" failed to open: ") + *firstError);
    self->m_devices.rescan();
    self->forgetVanishedSelection(kind);
    QCoro::Task<std::optional<QString>> tryingAgain = attempt(body);
    const std::optional<QString> secondError = co_await std::move(tryingAgain);
    if (!secondError || !self) {
        co_return;
    }
    self->setDeviceNotice(self->deviceNoticeText(kCouldNotOpen, kind));
    Log::write(Log::Category::call, rawValue(kind) + QStringLiteral(" failed again: ") + *secondError);
}

void CallOwnMedia::localDeviceFailed(MediaTrackSource source, const QString &reason)
{
    const DeviceKind kind = source == MediaTrackSource::camera ? DeviceKind::camera : DeviceKind::microphone;
    Log::write(Log::Category::call, rawValue(kind) + QStringLiteral(" stopped working: ") + reason);
    setDeviceNotice(deviceNoticeText(kCouldNotOpen, kind));
}

// The error's description, none when the body succeeded.
QCoro::Task<std::optional<QString>> CallOwnMedia::attempt(DeviceBody body)
{
    std::optional<QString> error;
    try {
        QCoro::Task<> running = body();
        co_await std::move(running);
    } catch (const MediaRoomError &failure) {
        error = failure.message();
    } catch (const std::exception &failure) {
        error = QString::fromUtf8(failure.what());
    }
    co_return error;
}

QCoro::Task<> CallOwnMedia::deafening(QPointer<CallOwnMedia> self, bool deafened)
{
    if (deafened == self->isDeafened()) {
        co_return;
    }
    CallVolumes &volumes = self->m_roster.volumes();
    if (deafened) {
        QStringList others;
        for (const CallParticipant &participant : self->m_roster.participants()) {
            if (!participant.isLocal) {
                others.append(participant.id);
            }
        }
        volumes.deafen(others);
    } else {
        volumes.undeafen();
    }
    emit self->isDeafenedChanged();
    if (deafened) {
        // Deafening takes over a microphone smart room audio holds off: it
        // comes back with the undeafening, if the room lets it.
        self->m_microphoneWasEnabledBeforeDeafen
            = self->hasOwn(MediaTrackSource::microphone) || self->m_roomAudio.handOverMutedMicrophone();
        QCoro::Task<> muting = switchingMicrophone(self, false, SwitchedBy::engine);
        co_await std::move(muting);
    } else {
        if (self->m_microphoneWasEnabledBeforeDeafen && self->m_roomAudio.decidedMicrophoneOff()) {
            self->m_roomAudio.markMicrophoneMuted();
        } else if (self->m_microphoneWasEnabledBeforeDeafen) {
            QCoro::Task<> unmuting = switchingMicrophone(self, true, SwitchedBy::engine);
            co_await std::move(unmuting);
        }
    }
    // The volumes, and smart room audio hears of the microphone's hand-over.
    if (self) {
        self->m_roster.rebuild();
    }
}

QCoro::Task<> CallOwnMedia::selectingMicrophone(QPointer<CallOwnMedia> self, std::optional<QString> id)
{
    self->m_deviceSettings.setMicrophoneId(id);
    if (self->hasOwn(MediaTrackSource::microphone)) {
        QCoro::Task<> reopening = switchingMicrophone(self, true, SwitchedBy::engine);
        co_await std::move(reopening);
    } else {
        self->applySelectedInputDevice();
    }
}

// A camera that is off takes the choice at its next start.
QCoro::Task<> CallOwnMedia::selectingCamera(QPointer<CallOwnMedia> self, std::optional<QString> id)
{
    self->m_deviceSettings.setCameraId(id);
    if (!self->hasOwn(MediaTrackSource::camera)) {
        co_return;
    }
    QCoro::Task<> stopping = switchingCamera(self, false);
    co_await std::move(stopping);
    if (!self) {
        co_return;
    }
    QCoro::Task<> starting = switchingCamera(self, true);
    co_await std::move(starting);
}

QCoro::Task<> CallOwnMedia::takeMicrophoneBack()
{
    return givingMicrophoneBack(QPointer(this));
}

// Deafened, a microphone smart room audio gives back comes on only with the
// undeafening.
QCoro::Task<> CallOwnMedia::givingMicrophoneBack(QPointer<CallOwnMedia> self)
{
    if (self->isDeafened()) {
        self->m_microphoneWasEnabledBeforeDeafen = true;
    } else if (!self->hasOwn(MediaTrackSource::microphone)) {
        QCoro::Task<> switching = switchingMicrophone(self, true, SwitchedBy::engine);
        co_await std::move(switching);
    }
}

void CallOwnMedia::applySelectedInputDevice()
{
    applySelectedDevice(DeviceKind::microphone);
}

void CallOwnMedia::applySelectedOutputDevice()
{
    applySelectedDevice(DeviceKind::speaker);
}

// The saved device when the catalogue and the room both still offer it, the
// room's default otherwise. Before the system has listed its devices nothing
// says the saved one is gone, so it is kept.
void CallOwnMedia::applySelectedDevice(DeviceKind kind)
{
    m_devices.rescan();
    const bool isInput = kind == DeviceKind::microphone;
    const std::optional<QString> saved = m_deviceSettings.selection(kind);
    QString chosen;
    if (saved && !m_devices.isListed()) {
        chosen = *saved;
    } else if (saved && m_devices.ids(kind).contains(*saved)
               && offers(isInput ? m_room.audioInputDevices() : m_room.audioOutputDevices(), *saved)) {
        chosen = *saved;
    }
    if (isInput) {
        m_room.setAudioInputDevice(chosen);
    } else {
        m_room.setAudioOutputDevice(chosen);
    }
    forgetVanishedSelection(kind);
}

// A saved device the catalogue no longer offers gives way to the default,
// for good, and the user is told.
void CallOwnMedia::forgetVanishedSelection(DeviceKind kind)
{
    const std::optional<QString> saved = m_deviceSettings.selection(kind);
    if (!saved || !m_devices.isListed() || m_devices.ids(kind).contains(*saved)) {
        return;
    }
    m_deviceSettings.setSelection(kind, std::nullopt);
    if (m_deviceSettings.onSelectionLost) {
        m_deviceSettings.onSelectionLost(*saved);
    }
    setDeviceNotice(deviceNoticeText(kSwitchedToDefault, kind));
}

QString CallOwnMedia::deviceNoticeText(const QString &key, DeviceKind kind) const
{
    return m_localization.format(key, {m_localization.text(nameKey(kind))});
}

// Deafening is of one call: the volumes it silenced go with it.
void CallOwnMedia::endCall()
{
    setIsMicrophoneEnabled(false);
    setIsCameraEnabled(false);
    const bool wasDeafened = isDeafened();
    m_roster.volumes().clear();
    if (wasDeafened) {
        emit isDeafenedChanged();
    }
    m_chosenMedia = {};
}

void CallOwnMedia::setIsMicrophoneEnabled(bool isEnabled)
{
    if (isEnabled != m_isMicrophoneEnabled) {
        m_isMicrophoneEnabled = isEnabled;
        emit isMicrophoneEnabledChanged();
    }
}

void CallOwnMedia::setIsCameraEnabled(bool isEnabled)
{
    if (isEnabled != m_isCameraEnabled) {
        m_isCameraEnabled = isEnabled;
        emit isCameraEnabledChanged();
    }
}

void CallOwnMedia::setDeviceNotice(const QString &notice)
{
    if (notice != m_deviceNotice) {
        m_deviceNotice = notice;
        emit deviceNoticeChanged();
    }
}
