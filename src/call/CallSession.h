#pragma once

#include "call/BubbleShotTaker.h"
#include "call/CallCameraEffects.h"
#include "call/CallEndReason.h"
#include "call/CallMessages.h"
#include "call/CallOwnMedia.h"
#include "call/CallPresenceStore.h"
#include "call/CallRecordingAndLock.h"
#include "call/CallRoomAudioLink.h"
#include "call/CallRoster.h"
#include "call/CallState.h"
#include "call/ChatLog.h"
#include "call/DeviceCatalog.h"
#include "call/DeviceSettings.h"
#include "platform/clock/Clock.h"
#include "platform/clock/Sleeper.h"
#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomOptions.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"
#include "service/LiveKitGrant.h"
#include "service/WorkspacesAPI.h"
#include "share/ScreenSharePublisher.h"
#include "share/StrokeStore.h"
#include "workspace/SmartRoomAudioPreferences.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Localization;

// The call engine: joins a room's call with the credentials the service
// hands out, knocks on a locked room until someone inside lets the user in,
// rejoins after a dropped connection and tears the call down on leave. One
// lives for the whole run and reuses its media room for every call. Lives on
// the main thread; the media room's events reach it there through a bridge
// that holds it weakly.
//
// Every other concern of the call is a part the engine owns and hands out
// as a constant property, where views read its state and callers ask it for
// what it does: the roster with its per-person controls (CallRoster), the
// own microphone and camera (CallOwnMedia), the call's messages
// (CallMessages), and the parts with state of their own: smart room audio,
// the bubble photo, recording and lock, camera effects, shares, drawings,
// hands and reactions, chat.
class CallSession : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application has one call engine.")
    Q_PROPERTY(CallState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isInCall READ isInCall NOTIFY stateChanged)
    // The room of the call's grant; empty without a grant.
    Q_PROPERTY(QString grantRoomId READ grantRoomId NOTIFY grantChanged)
    Q_PROPERTY(bool isRejoining READ isRejoining NOTIFY isRejoiningChanged)
    Q_PROPERTY(CallRoster *roster READ roster CONSTANT)
    Q_PROPERTY(CallOwnMedia *ownMedia READ ownMedia CONSTANT)
    Q_PROPERTY(CallMessages *messages READ messages CONSTANT)
    Q_PROPERTY(ChatLog *chat READ chat CONSTANT)
    Q_PROPERTY(CallPresenceStore *presence READ presence CONSTANT)
    Q_PROPERTY(StrokeStore *strokes READ strokes CONSTANT)
    Q_PROPERTY(ScreenSharePublisher *sharePublisher READ sharePublisher CONSTANT)
    Q_PROPERTY(CallRecordingAndLock *recordingAndLock READ recordingAndLock CONSTANT)
    Q_PROPERTY(CallCameraEffects *cameraEffects READ cameraEffects CONSTANT)
    Q_PROPERTY(BubbleShotTaker *shotTaker READ shotTaker CONSTANT)

public:
    using State = CallState;
    using MediaRoomFactory = std::function<std::unique_ptr<MediaRoom>(const MediaRoomOptions &)>;

    static constexpr std::chrono::milliseconds kKnockInterval {6000};
    static constexpr std::chrono::milliseconds kFirstRejoinDelay {500};
    static constexpr std::chrono::milliseconds kLongestRejoinDelay {30000};

    // devices, localization and smartRoomAudio must outlive the engine.
    // Without settings the engine keeps device settings of its own over the
    // defaults store; without smartRoomAudio every call is an ordinary one.
    // makeRoom is asked once, here, for the media room of every call. sleep
    // paces knocking and rejoining; clock times the typing and reaction marks
    // and the strokes.
    CallSession(WorkspacesAPI api, DeviceCatalog &devices, DeviceSettings *settings, Localization &localization,
                SmartRoomAudioCoordinator *smartRoomAudio, const MediaRoomFactory &makeRoom,
                Sleeper sleep = scaledSleep(), Clock clock = Clock::steady(), QObject *parent = nullptr);
    ~CallSession() override;

    // The options the media room is made with.
    static MediaRoomOptions roomOptions();

    const CallState &state() const { return m_state; }
    bool isInCall() const { return m_state.isInCall(); }
    bool isRejoining() const { return m_isRejoining; }
    const std::optional<LiveKitGrant> &grant() const { return m_grant; }
    QString grantRoomId() const { return m_grant ? m_grant->roomId : QString(); }
    const std::optional<QString> &lastRequestedRoomId() const { return m_lastRequestedRoomId; }
    MediaRoom *mediaRoom() const { return m_room.get(); }

    // False, changing nothing but the requested room, while a call is under
    // way or the engine knocks; true otherwise, once the join has settled
    // into a call, knocking or a failure.
    QCoro::Task<bool> join(QString roomId);
    QCoro::Task<bool> joinInstantRoom(QString code, QString displayName);
    // The answer of the room's people to this user's knock.
    void knockAnswered(bool approved);
    void cancelKnocking();
    // Ends whatever runs: knocking, a rejoin, a join under way and the call.
    QCoro::Task<> leave();
    // For views: starts leave().
    Q_INVOKABLE void startLeave();
    // The user has read why the call ended.
    void acknowledgeEnding();

    // --- The parts

    CallRoster *roster() const { return m_roster.get(); }
    CallOwnMedia *ownMedia() const { return m_ownMedia.get(); }
    CallMessages *messages() const { return m_messages.get(); }
    ChatLog *chat() const { return m_chat; }
    CallPresenceStore *presence() const { return m_presence; }
    // The strokes over the call's shares, the local user's own included.
    StrokeStore *strokes() const { return m_strokes; }
    // The local user's shares. Nothing is shared until the shell gives it a
    // capture source.
    ScreenSharePublisher *sharePublisher() const { return m_sharePublisher; }
    // The room's recording and lock: asked of the service for the call's
    // grant, learnt from the room's metadata. A refused or failed request
    // ends in the device notice.
    CallRecordingAndLock *recordingAndLock() const { return m_recordingAndLock.get(); }
    // The effects on the own camera, kept across camera tracks and calls;
    // the filter shortcut's changes are saved by whoever hears them.
    CallCameraEffects *cameraEffects() const { return m_cameraEffects.get(); }
    // The photo taken on the own bubble; the key of a saved one becomes the
    // local avatar key.
    BubbleShotTaker *shotTaker() const { return m_shotTaker.get(); }
    // Smart room audio in a call: the coordinator learns the room from the
    // roster and the data channel, and the link carries out what it decides.
    CallRoomAudioLink &roomAudio() const { return *m_roomAudio; }
    // Kept for the next call; a call under way takes them at once.
    void applySmartRoomAudio(const SmartRoomAudioPreferences &preferences);

signals:
    // After the state is stored.
    void stateChanged();
    void isRejoiningChanged();
    void grantChanged();

private:
    using GrantSource = std::function<QCoro::Task<LiveKitGrant>()>;

    // What started a piece of work and the generation it started in: the work
    // is over once that counter has moved on.
    struct Generation
    {
        quint64 CallSession::*counter;
        quint64 value;
    };

    static QCoro::Task<bool> joinFetchingGrant(QPointer<CallSession> self, GrantSource fetchGrant,
                                               std::optional<QString> knockRoomId);
    static QCoro::Task<> connectMedia(QPointer<CallSession> self, LiveKitGrant grant, Generation startedBy);
    static QCoro::Task<> abandonConnect(QPointer<MediaRoom> room);
    static QCoro::Task<> knockLoop(QPointer<CallSession> self, QString roomId, quint64 generation);
    static QCoro::Task<bool> knock(WorkspacesAPI api, QString roomId, bool previous);
    static QCoro::Task<> connectAdmitted(QPointer<CallSession> self, LiveKitGrant grant, quint64 generation);
    static QCoro::Task<> rejoinLoop(QPointer<CallSession> self, QString roomId, quint64 generation);
    static QCoro::Task<> leaving(QPointer<CallSession> self);

    static bool isCurrent(const QPointer<CallSession> &self, quint64 CallSession::*counter, quint64 generation);
    static bool isCurrent(const QPointer<CallSession> &self, Generation generation);
    static std::chrono::milliseconds rejoinDelay(int attempt);

    void startKnocking(const std::optional<QString> &roomId);
    void startRejoining();
    void stopRejoining();
    void endJoin(const std::optional<CallEndReason> &refusal, const std::optional<QString> &knockRoomId);

    // Media room events, on the main thread. The room reports every change
    // on a later turn of the event loop than the one that made it, never
    // inside a call the engine made into it, so an event goes straight to its
    // handler, in the room's order, without re-entering the engine. Each
    // part follows the events it needs beside its own code; the engine
    // follows those of the call as a whole.
    void followRoom();
    void apply(MediaConnectionState connectionState);
    void apply(std::optional<MediaDisconnectCause> cause);
    void followCollaborators();
    // What smart room audio asks of the call.
    CallRoomAudioLink::Call roomAudioCall();
    // Whatever ended the call (a leave, the server's verdict, a refused
    // rejoin), nothing of it reaches the next one.
    void endCall();

    void setState(const CallState &state);
    void setRejoining(bool isRejoining);
    void setGrant(const std::optional<LiveKitGrant> &grant);

    WorkspacesAPI m_api;
    std::unique_ptr<DeviceSettings> m_ownDeviceSettings;
    DeviceSettings *m_deviceSettings = nullptr;
    Sleeper m_sleep;
    std::unique_ptr<MediaRoom> m_room;
    ChatLog *m_chat = nullptr;
    CallPresenceStore *m_presence = nullptr;
    StrokeStore *m_strokes = nullptr;
    ScreenSharePublisher *m_sharePublisher = nullptr;
    std::unique_ptr<CallRoomAudioLink> m_roomAudio;
    std::unique_ptr<BubbleShotTaker> m_shotTaker;
    std::unique_ptr<CallRecordingAndLock> m_recordingAndLock;
    std::unique_ptr<CallCameraEffects> m_cameraEffects;
    std::unique_ptr<CallRoster> m_roster;
    std::unique_ptr<CallOwnMedia> m_ownMedia;
    std::unique_ptr<CallMessages> m_messages;
    CallState m_state;
    bool m_isRejoining = false;
    bool m_isLeaving = false;
    // From a join's start until it has connected or failed.
    bool m_isJoining = false;
    std::optional<LiveKitGrant> m_grant;
    std::optional<CallEndReason> m_pendingDisconnectReason;
    std::optional<QString> m_lastRequestedRoomId;
    // Each moves on to stop whatever it stands for: a join under way and the
    // call it made (the next join and leave move it, a rejoin keeps it), the
    // knock loop and the rejoin loop.
    quint64 m_joinGeneration = 0;
    quint64 m_knockGeneration = 0;
    quint64 m_rejoinGeneration = 0;
};
