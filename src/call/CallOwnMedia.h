#pragma once

#include "call/DeviceCatalog.h"
#include "call/DeviceKind.h"
#include "call/DeviceSettings.h"
#include "platform/mediaroom/MediaRoom.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

class CallCameraEffects;
class CallRoomAudioLink;
class CallRoster;
class CallSession;
class Localization;

// The call's own microphone and camera: switching them, the devices they
// open with, deafening, the recovery of a device that failed and the notice
// that tells the user of it, and the microphone smart room audio hands back.
// What the controls show comes only from the room's reports of the own
// tracks. No device failure reaches the caller: it ends in the device notice
// and the log. The call engine owns one for its whole run. Lives on the main
// thread.
class CallOwnMedia : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The call engine owns its own media.")
    Q_PROPERTY(bool isMicrophoneEnabled READ isMicrophoneEnabled NOTIFY isMicrophoneEnabledChanged)
    Q_PROPERTY(bool isCameraEnabled READ isCameraEnabled NOTIFY isCameraEnabledChanged)
    Q_PROPERTY(bool isDeafened READ isDeafened NOTIFY isDeafenedChanged)
    Q_PROPERTY(QString deviceNotice READ deviceNotice NOTIFY deviceNoticeChanged)

public:
    // Who turns the microphone on or off: the user, or the engine on its own
    // (push to talk let go, deafening, smart room audio, a device reopened).
    enum class SwitchedBy { user, engine };

    // Everything given must outlive this.
    CallOwnMedia(const CallSession &call, MediaRoom &room, DeviceCatalog &devices, DeviceSettings &settings,
                 const Localization &localization, CallRoomAudioLink &roomAudio, CallCameraEffects &cameraEffects,
                 CallRoster &roster, QObject *parent = nullptr);

    DeviceCatalog &devices() const { return m_devices; }
    DeviceSettings &deviceSettings() const { return m_deviceSettings; }
    bool isMicrophoneEnabled() const { return m_isMicrophoneEnabled; }
    bool isCameraEnabled() const { return m_isCameraEnabled; }
    bool isDeafened() const;
    // Whether undeafening turns the microphone back on; push to talk
    // replaces it with the state its key found.
    bool microphoneWasEnabledBeforeDeafen() const { return m_microphoneWasEnabledBeforeDeafen; }
    void setMicrophoneWasEnabledBeforeDeafen(bool wasEnabled) { m_microphoneWasEnabledBeforeDeafen = wasEnabled; }
    // What the user should know about the devices or the recording; empty
    // when there is nothing. The next microphone or camera switch clears it.
    const QString &deviceNotice() const { return m_deviceNotice; }
    void setDeviceNotice(const QString &notice);

    QCoro::Task<> setMicrophone(bool enabled, SwitchedBy switchedBy);
    QCoro::Task<> setCamera(bool enabled);
    // Silences everyone else and the microphone; undeafening brings back
    // each person's own volume and a microphone that was on.
    QCoro::Task<> setDeafened(bool deafened);
    // Saves the choice (none: the system default) and uses it at once.
    QCoro::Task<> selectMicrophone(std::optional<QString> id);
    QCoro::Task<> selectCamera(std::optional<QString> id);
    // Hand the saved microphone or speaker to the media room, or its default
    // when the saved one is gone. A speaker is chosen by saving it and then
    // applying it.
    void applySelectedInputDevice();
    void applySelectedOutputDevice();

    // Whether the own microphone or camera is on in the room now, its
    // report perhaps still on its way: what the engine's own decisions go
    // by, whatever the controls show yet.
    bool hasOwn(MediaTrackSource source) const;
    // The controls' own microphone and camera, whenever the room reports a
    // change to the own tracks or to the connection.
    void showOwnMedia();
    // A join's devices: both on in a new call, as the user last left them on
    // a rejoin, and never undoing what the user switched while it waited.
    // Never throws.
    QCoro::Task<> turnOnForJoin();
    // Smart room audio gives back a microphone it turned off.
    QCoro::Task<> takeMicrophoneBack();
    // The call is over: a new one turns both on again.
    void endCall();

signals:
    void isMicrophoneEnabledChanged();
    void isCameraEnabledChanged();
    void isDeafenedChanged();
    void deviceNoticeChanged();

private:
    using DeviceBody = std::function<QCoro::Task<>()>;

    // The microphone and camera as the user last left them in this call: a
    // rejoin brings back the same, where a new call turns both on.
    struct ChosenMedia
    {
        bool microphone = true;
        bool camera = true;
    };

    // The latest switch of a device, and how many there were: the join's
    // steps after one it awaited tell what the user switched meanwhile.
    struct DeviceSwitch
    {
        quint64 count = 0;
        bool enabled = false;
    };

    static QCoro::Task<> turningOnForJoin(QPointer<CallOwnMedia> self, QPointer<MediaRoom> room, ChosenMedia media);
    static QCoro::Task<> switchAtJoin(QCoro::Task<> switching, QString failure);
    static QCoro::Task<> switchingMicrophone(QPointer<CallOwnMedia> self, bool enabled, SwitchedBy switchedBy);
    static QCoro::Task<> switchingCamera(QPointer<CallOwnMedia> self, bool enabled);
    static QCoro::Task<> deafening(QPointer<CallOwnMedia> self, bool deafened);
    static QCoro::Task<> selectingMicrophone(QPointer<CallOwnMedia> self, std::optional<QString> id);
    static QCoro::Task<> selectingCamera(QPointer<CallOwnMedia> self, std::optional<QString> id);
    static QCoro::Task<> withDeviceRecovery(QPointer<CallOwnMedia> self, DeviceKind kind, DeviceBody body);
    static QCoro::Task<std::optional<QString>> attempt(DeviceBody body);
    static QCoro::Task<> openMicrophone(QPointer<CallOwnMedia> self, bool enabled);
    static QCoro::Task<> openCamera(QPointer<CallOwnMedia> self, bool enabled);
    static QCoro::Task<> givingMicrophoneBack(QPointer<CallOwnMedia> self);

    void followRoom();
    // What a rejoin brings back: the own media as the room has them now,
    // after a switch and on the room's reports, whenever the call is settled.
    void rememberOwnMedia();
    // The saved camera when the catalogue has it, the room's default otherwise.
    MediaCameraCapture cameraCapture() const;
    void applySelectedDevice(DeviceKind kind);
    void forgetVanishedSelection(DeviceKind kind);
    QString deviceNoticeText(const QString &key, DeviceKind kind) const;
    // A microphone or camera that stopped working during the call: the room
    // has turned it off (and reports the mute); the user is told as for one
    // that could not open.
    void localDeviceFailed(MediaTrackSource source, const QString &reason);
    void setIsMicrophoneEnabled(bool isEnabled);
    void setIsCameraEnabled(bool isEnabled);

    const CallSession &m_call;
    MediaRoom &m_room;
    DeviceCatalog &m_devices;
    DeviceSettings &m_deviceSettings;
    const Localization &m_localization;
    CallRoomAudioLink &m_roomAudio;
    CallCameraEffects &m_cameraEffects;
    CallRoster &m_roster;
    bool m_isMicrophoneEnabled = false;
    bool m_isCameraEnabled = false;
    bool m_microphoneWasEnabledBeforeDeafen = false;
    QString m_deviceNotice;
    ChosenMedia m_chosenMedia;
    DeviceSwitch m_microphoneSwitch;
    DeviceSwitch m_cameraSwitch;
};
