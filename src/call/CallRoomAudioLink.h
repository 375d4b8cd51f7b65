#pragma once

#include "platform/clock/Sleeper.h"
#include "platform/mediaroom/MediaRoom.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"
#include "workspace/SmartRoomAudioPreferences.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class DeviceCatalog;
class DeviceSettings;

// The link between a call and smart room audio: tells the coordinator who is
// in the call, what this computer plays through and whether someone outside
// the room speaks, and carries out what it decides on the microphone and on
// whose audio is received. The call engine owns one for its whole run and
// starts it for every call; without a coordinator every call is an ordinary
// one and the link does nothing. Lives on the main thread.
class CallRoomAudioLink : public QObject
{
    Q_OBJECT

public:
    // What the link asks of the call it serves.
    struct Call
    {
        // A room that is not connected can switch nothing: work waits for it.
        std::function<bool()> isConnected;
        // The network group a participant's metadata names, if any.
        std::function<std::optional<QString>(const MediaParticipant &)> networkGroupOf;
        std::function<bool()> isMicrophoneOn;
        // Switches the microphone off, not as the user's choice.
        std::function<QCoro::Task<>()> turnMicrophoneOff;
        // Brings back a microphone the link turned off.
        std::function<QCoro::Task<>()> giveMicrophoneBack;
    };

    // coordinator, room, devices and settings must outlive the link; sleep
    // times the linger of remote speech.
    CallRoomAudioLink(SmartRoomAudioCoordinator *coordinator, MediaRoom &room, DeviceCatalog &devices,
                      DeviceSettings &settings, Sleeper sleep, Call call, QObject *parent = nullptr);

    SmartRoomAudioCoordinator *coordinator() const { return m_coordinator; }
    // Taken at the next start.
    void setPreferences(const SmartRoomAudioPreferences &preferences) { m_preferences = preferences; }
    bool isStarted() const { return m_isStarted; }

    void start(const QString &localIdentity);
    // Whatever the call left behind, nothing of it reaches the next one.
    void stop();
    // Tells the coordinator the roster and this computer's output as the
    // room shows them now.
    void feed();
    // A run asked for while the room was not connected starts now.
    void noteConnected();
    // Starts a run of the room audio work unless one is under way; the
    // running one picks up whatever was asked meanwhile.
    void reconcile();
    // A message from another computer on smart room audio's topic.
    void receive(const QByteArray &data, const QString &sender);

    // The microphone is off because the link turned it off.
    bool hasMutedMicrophone() const { return m_hasMutedMicrophone; }
    // Smart room audio decided last that this computer's microphone stays off.
    bool decidedMicrophoneOff() const;
    // Leaves the microphone the link turned off to whoever takes it over;
    // whether there was one.
    bool handOverMutedMicrophone() { return std::exchange(m_hasMutedMicrophone, false); }
    // Counts the microphone, off for now, as one the link turned off.
    void markMicrophoneMuted() { m_hasMutedMicrophone = true; }
    // The user turns the microphone on: where smart room audio keeps it
    // silent, that answers that this computer is not in that room.
    void noteUserTurnedMicrophoneOn();
    // The user's answer that the others are not in this room. A microphone
    // that the link turned off stays off until the user turns it on.
    void answerNotMyRoom();
    // The participant smart room audio takes to share this room: its
    // room audio device, or else the first of those co-located.
    std::optional<QString> sameRoomPeer() const;

private:
    QList<SmartRoomAudioCoordinator::Peer> peers() const;
    std::optional<QString> localNetworkGroup() const;
    OutputDeviceKind currentOutputKind() const;
    void pushRemoteSpeaking();
    static QCoro::Task<> releasingRemoteSpeech(QPointer<CallRoomAudioLink> self, quint64 generation);
    void takeAction(const RoomAudioAction &action);
    bool subscriptionsDiffer() const;
    bool wantsAudioOf(const QString &identity) const;
    static QCoro::Task<> applying(QPointer<CallRoomAudioLink> self);
    static QCoro::Task<> applyMicrophoneAction(QPointer<CallRoomAudioLink> self, RoomAudioAction action);
    static QCoro::Task<> applySubscriptions(QPointer<CallRoomAudioLink> self);

    SmartRoomAudioCoordinator *m_coordinator = nullptr;
    MediaRoom &m_room;
    DeviceCatalog &m_devices;
    DeviceSettings &m_settings;
    Sleeper m_sleep;
    Call m_call;
    SmartRoomAudioPreferences m_preferences;
    std::optional<QString> m_localIdentity;
    bool m_isStarted = false;
    bool m_hasMutedMicrophone = false;
    // The report that remote speech has ended, while it waits.
    bool m_hasRemoteSpeechRelease = false;
    quint64 m_remoteSpeechGeneration = 0;
    // The action delivered and not yet carried out, and whether remote audio
    // is played; one run at a time carries them out.
    std::optional<RoomAudioAction> m_pendingAction;
    bool m_rendersRemoteAudio = true;
    bool m_isApplying = false;
    bool m_needsReconcile = false;
};
