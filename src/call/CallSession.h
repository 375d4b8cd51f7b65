#pragma once

#include "call/BubbleShotTaker.h"
#include "call/CallCameraEffects.h"
#include "call/CallEndReason.h"
#include "call/CallParticipant.h"
#include "call/CallPresenceStore.h"
#include "call/CallRecordingAndLock.h"
#include "call/CallRoomAudioLink.h"
#include "call/CallState.h"
#include "call/CallVolumes.h"
#include "call/ChatLog.h"
#include "call/CuePlayer.h"
#include "call/DataMessageQuota.h"
#include "call/DeviceCatalog.h"
#include "call/DeviceSettings.h"
#include "call/ParticipantMenuModel.h"
#include "call/ParticipantMetadata.h"
#include "call/PresencePayload.h"
#include "effects/CameraEffects.h"
#include "platform/clock/Clock.h"
#include "platform/clock/Sleeper.h"
#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomOptions.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"
#include "service/LiveKitGrant.h"
#include "service/WorkspacesAPI.h"
#include "share/DrawingPayload.h"
#include "share/ScreenShare.h"
#include "share/ScreenSharePublisher.h"
#include "share/StrokeStore.h"
#include "workspace/SmartRoomAudioPreferences.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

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
// that holds it weakly. A concern with state of its own is carried by a part
// the engine owns (smart room audio, the bubble photo, recording and lock,
// camera effects); views reach such a part as a constant property of the
// engine and read its state there.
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
    Q_PROPERTY(bool isMicrophoneEnabled READ isMicrophoneEnabled NOTIFY isMicrophoneEnabledChanged)
    Q_PROPERTY(bool isCameraEnabled READ isCameraEnabled NOTIFY isCameraEnabledChanged)
    Q_PROPERTY(bool isDeafened READ isDeafened NOTIFY isDeafenedChanged)
    Q_PROPERTY(QString deviceNotice READ deviceNotice NOTIFY deviceNoticeChanged)
    Q_PROPERTY(ChatLog *chat READ chat CONSTANT)
    Q_PROPERTY(CallPresenceStore *presence READ presence CONSTANT)
    Q_PROPERTY(StrokeStore *strokes READ strokes CONSTANT)
    Q_PROPERTY(ScreenSharePublisher *sharePublisher READ sharePublisher CONSTANT)
    Q_PROPERTY(CallRecordingAndLock *recordingAndLock READ recordingAndLock CONSTANT)
    Q_PROPERTY(CallCameraEffects *cameraEffects READ cameraEffects CONSTANT)
    Q_PROPERTY(BubbleShotTaker *shotTaker READ shotTaker CONSTANT)
    Q_PROPERTY(bool isChatRequested READ isChatRequested WRITE setChatRequested NOTIFY isChatRequestedChanged)
    Q_PROPERTY(bool isDrawingEnabled READ isDrawingEnabled WRITE setDrawingEnabled NOTIFY isDrawingEnabledChanged)
    Q_PROPERTY(
        double drawingWidthFactor READ drawingWidthFactor WRITE setDrawingWidthFactor NOTIFY drawingWidthFactorChanged)

public:
    using State = CallState;
    using MediaRoomFactory = std::function<std::unique_ptr<MediaRoom>(const MediaRoomOptions &)>;

    static constexpr std::chrono::milliseconds kKnockInterval {6000};
    static constexpr std::chrono::milliseconds kFirstRejoinDelay {500};
    static constexpr std::chrono::milliseconds kLongestRejoinDelay {30000};
    static constexpr std::chrono::milliseconds kTypingNoticeInterval {3000};
    static constexpr int kChatHistoryLength = 50;
    // Larger data messages from peers are dropped unread: nothing the call
    // sends comes near it.
    static constexpr qsizetype kLargestDataMessage = 64 * 1024;
    // Distinct participant metadata texts held decoded; past it the cache
    // starts afresh.
    static constexpr qsizetype kLargestMetadataCache = 256;
    // While the room has a burst of news still to read, the roster is
    // rebuilt at most once in this long, counted from the end of the last
    // rebuild.
    static constexpr std::chrono::milliseconds kRosterCadence {250};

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
    // How many participant metadata texts are held decoded.
    qsizetype metadataCacheSize() const { return m_metadataCache.size(); }

    // --- Devices and local media. No device failure reaches the caller: it
    // ends in the device notice and the log.

    DeviceCatalog &devices() const { return m_devices; }
    DeviceSettings &deviceSettings() const { return *m_deviceSettings; }
    bool isMicrophoneEnabled() const { return m_isMicrophoneEnabled; }
    bool isCameraEnabled() const { return m_isCameraEnabled; }
    bool isDeafened() const { return m_volumes->isDeafened(); }
    // Whether undeafening turns the microphone back on; push to talk
    // replaces it with the state its key found.
    bool microphoneWasEnabledBeforeDeafen() const { return m_microphoneWasEnabledBeforeDeafen; }
    void setMicrophoneWasEnabledBeforeDeafen(bool wasEnabled) { m_microphoneWasEnabledBeforeDeafen = wasEnabled; }
    // What the user should know about the devices or the recording; empty
    // when there is nothing. The next microphone or camera switch clears it.
    const QString &deviceNotice() const { return m_deviceNotice; }
    // Who turns the microphone on or off: the user, or the engine on its own
    // (push to talk let go, deafening, smart room audio, a device reopened).
    enum class SwitchedBy { user, engine };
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

    // --- Roster

    // In roster order; the model shows the same list to views.
    const QList<CallParticipant> &participants() const { return m_participants; }
    const QList<ScreenShare> &screenShares() const { return m_screenShares; }
    // The local user's shares. Nothing is shared until the shell gives it a
    // capture source.
    ScreenSharePublisher *sharePublisher() const { return m_sharePublisher; }
    // Copies the media room into the roster and the share list.
    void rebuildRoster();
    // The signed-in user's avatar, shown on the local entry over the one the
    // media room carries.
    const std::optional<QString> &localAvatarKey() const { return m_localAvatarKey; }
    void setLocalAvatarKey(const std::optional<QString> &key);
    // The sounds played when people join and leave and when a recording
    // starts and stops; sounds of the application's own until another
    // player is installed.
    void setCuePlayer(std::unique_ptr<CuePlayer> player);
    // The name shown for a message's author: the one it carries, the
    // roster's, a guest's, or unknown.
    QString authorName(const ChatMessage &message, const QString &unknown, const Localization &localization) const;

    // --- Participant controls, for this computer only

    // Clamped to 0 through CallVolumes::kLoudest; 1 is normal.
    void setVolume(double volume, const QString &identity);
    double volume(const QString &identity) const { return m_volumes->of(identity); }
    // Silences a participant, or brings back the volume it had.
    void toggleLocalMute(const QString &identity);
    void toggleHiddenVideo(const QString &identity);
    // Asks the service to take a participant out of the call's room. Throws
    // APIError, "Not in a call" without a call.
    QCoro::Task<> removeParticipant(QString identity);
    // The participant whose removal waits for the user's confirmation; none
    // when nothing waits. The end of the call drops it.
    const std::optional<ParticipantMenuModel> &pendingRemoval() const { return m_pendingRemoval; }
    void setPendingRemoval(const std::optional<ParticipantMenuModel> &participant);

    // --- Share pinning

    const std::optional<QString> &pinnedShareId() const { return m_pinnedShareId; }
    void setPinnedShareId(const std::optional<QString> &shareId);
    // An id that is no current share's changes nothing.
    void pin(const std::optional<QString> &shareId);
    // The share the stage shows: the only one, or the pinned one.
    std::optional<qsizetype> pinnedShareIndex() const;

    // --- Chat

    ChatLog *chat() const { return m_chat; }
    // Posts the text, trimmed, to the room's chat and passes it on to the
    // call. Throws when it could not be posted (APIError, "Not in a call"
    // without a call), so the composer can keep the text; an empty text
    // sends nothing.
    QCoro::Task<> sendMessage(QString text);
    // Called on every change of the composer's text; tells others at most
    // once every kTypingNoticeInterval.
    void noteLocalTyping();
    // The room's latest messages, merged into the log; a failure leaves the
    // log as it is.
    QCoro::Task<> loadChatHistory();
    // A one-shot request for the call window to open its chat; the end of
    // the call drops one nobody took.
    bool isChatRequested() const { return m_isChatRequested; }
    void setChatRequested(bool isRequested);

    // Sends the typing notice.
    std::function<void()> onTypingLocally;

    // --- Hands and reactions

    CallPresenceStore *presence() const { return m_presence; }
    bool isHandRaised() const;
    QCoro::Task<> setHandRaised(bool raised);
    // One emoji; other texts are not shown.
    QCoro::Task<> react(QString emoji);

    // --- Drawing

    // The strokes over the call's shares, the local user's own included.
    StrokeStore *strokes() const { return m_strokes; }
    // Now on the call's steady clock, the time strokes settle and fade on.
    std::chrono::milliseconds strokeTime() const { return m_clock.now(); }
    // Shows the message in the local store at once, then sends it to the
    // others; a message that cannot be sent is lost like any lossy one.
    QCoro::Task<> publishDrawing(DrawingPayload payload);
    // Takes the local user's strokes away for everybody; returns at once.
    void clearOwnDrawings();

    // --- Drawing settings. Colour and width are kept from call to call;
    // drawing itself goes off with the share it drew on and with the call.

    bool isDrawingEnabled() const { return m_isDrawingEnabled; }
    void setDrawingEnabled(bool isEnabled);
    // None: the automatic colour.
    const std::optional<double> &drawingColourHue() const { return m_drawingColourHue; }
    void setDrawingColourHue(const std::optional<double> &hue);
    double drawingWidthFactor() const { return m_drawingWidthFactor; }
    void setDrawingWidthFactor(double factor);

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

    // --- Smart room audio: the coordinator learns the room from the roster
    // and the data channel, and the engine's link to it carries out what it
    // decides.

    SmartRoomAudioCoordinator *smartRoomAudio() const { return m_roomAudio->coordinator(); }
    // Kept for the next call; a call under way takes them at once.
    void applySmartRoomAudio(const SmartRoomAudioPreferences &preferences);
    // The microphone is off because smart room audio turned it off.
    bool micMutedByRoomAudio() const { return m_roomAudio->hasMutedMicrophone(); }
    // The display name of the participant smart room audio takes to share
    // this room; none when there is none or it is not in the roster.
    std::optional<QString> sameRoomPeerName() const;
    // The user's answer that the others are not in this room. A microphone
    // that smart room audio turned off stays off until the user turns it on.
    void answerNotMyRoom() { m_roomAudio->answerNotMyRoom(); }

    // The signed-in user's name: the own name in a call whose grant names
    // nobody, rather than the account id.
    std::function<QString()> ownDisplayName;

signals:
    void stateChanged();
    void isRejoiningChanged();
    void grantChanged();
    void isMicrophoneEnabledChanged();
    void isCameraEnabledChanged();
    void isDeafenedChanged();
    void deviceNoticeChanged();
    void participantsChanged();
    void screenSharesChanged();
    void localAvatarKeyChanged();
    void pinnedShareIdChanged();
    void isChatRequestedChanged();
    void isDrawingEnabledChanged();
    void drawingColourHueChanged();
    void drawingWidthFactorChanged();
    void pendingRemovalChanged();

private:
    using GrantSource = std::function<QCoro::Task<LiveKitGrant>()>;
    using DeviceBody = std::function<QCoro::Task<>()>;

    // The data channel's topic of chat messages, sent and received.
    static inline const QString kChatTopic = QStringLiteral("chat");

    // What started a piece of work and the generation it started in: the work
    // is over once that counter has moved on.
    struct Generation
    {
        quint64 CallSession::*counter;
        quint64 value;
    };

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

    static QCoro::Task<bool> joinFetchingGrant(QPointer<CallSession> self, GrantSource fetchGrant,
                                               std::optional<QString> knockRoomId);
    static QCoro::Task<> connectMedia(QPointer<CallSession> self, LiveKitGrant grant, Generation startedBy);
    static QCoro::Task<> turnOnLocalMedia(QPointer<CallSession> self, QPointer<MediaRoom> room, ChosenMedia media);
    // Never throws: a device that cannot be switched stays as it was, and
    // the log says so after failure.
    static QCoro::Task<> switchAtJoin(QCoro::Task<> switching, QString failure);
    static QCoro::Task<> abandonConnect(QPointer<MediaRoom> room);
    static QCoro::Task<> knockLoop(QPointer<CallSession> self, QString roomId, quint64 generation);
    static QCoro::Task<bool> knock(WorkspacesAPI api, QString roomId, bool previous);
    static QCoro::Task<> connectAdmitted(QPointer<CallSession> self, LiveKitGrant grant, quint64 generation);
    static QCoro::Task<> rejoinLoop(QPointer<CallSession> self, QString roomId, quint64 generation);
    static QCoro::Task<> leaving(QPointer<CallSession> self);
    static QCoro::Task<> removing(WorkspacesAPI api, std::optional<LiveKitGrant> grant, QString identity);
    static QCoro::Task<> sending(QPointer<CallSession> self, QString text);
    static QCoro::Task<> loadingHistory(QPointer<CallSession> self);
    static QCoro::Task<> publishing(QPointer<MediaRoom> room, QByteArray payload, QString topic, bool reliable);

    // Local devices.
    static QCoro::Task<> switchingMicrophone(QPointer<CallSession> self, bool enabled, SwitchedBy switchedBy);
    static QCoro::Task<> switchingCamera(QPointer<CallSession> self, bool enabled);
    static QCoro::Task<> deafening(QPointer<CallSession> self, bool deafened);
    static QCoro::Task<> selectingMicrophone(QPointer<CallSession> self, std::optional<QString> id);
    static QCoro::Task<> selectingCamera(QPointer<CallSession> self, std::optional<QString> id);
    static QCoro::Task<> withDeviceRecovery(QPointer<CallSession> self, DeviceKind kind, DeviceBody body);
    static QCoro::Task<std::optional<QString>> attempt(DeviceBody body);
    static QCoro::Task<> openMicrophone(QPointer<CallSession> self, bool enabled);
    static QCoro::Task<> openCamera(QPointer<CallSession> self, bool enabled);
    // The saved camera when the catalogue has it, the room's default otherwise.
    MediaCameraCapture cameraCapture() const;
    void applySelectedDevice(DeviceKind kind);
    void forgetVanishedSelection(DeviceKind kind);
    QString deviceNoticeText(const QString &key, DeviceKind kind) const;

    static bool isCurrent(const QPointer<CallSession> &self, quint64 CallSession::*counter, quint64 generation);
    static bool isCurrent(const QPointer<CallSession> &self, Generation generation);
    // The call now, for work whose answer belongs to it; none without a call.
    std::optional<Generation> currentCall() const;
    static std::chrono::milliseconds rejoinDelay(int attempt);

    void startKnocking(const std::optional<QString> &roomId);
    void startRejoining();
    void stopRejoining();
    void endJoin(const std::optional<CallEndReason> &refusal, const std::optional<QString> &knockRoomId);

    // Media room events, on the main thread. The room reports every change
    // on a later turn of the event loop than the one that made it, never
    // inside a call the engine made into it, so an event goes straight to its
    // handler, in the room's order, without re-entering the engine. Each
    // concern follows the events it needs: the call as a whole, the roster,
    // the own microphone and camera.
    void followRoom();
    void followRoster();
    void followOwnMedia();
    void apply(MediaConnectionState connectionState);
    void apply(std::optional<MediaDisconnectCause> cause);
    // A change the room reported: the roster is rebuilt once for all the
    // changes reported until then, on the next turn, or while the room
    // still has news waiting, at the end of the cadence's window.
    void markRosterStale();
    // For what reads the roster while a rebuild is still due: the room's
    // changes reported before it are in the roster first.
    void refreshRosterIfStale();
    // The controls' own microphone and camera, whenever the room reports a
    // change to the own tracks or to the connection.
    void showOwnMedia();
    // Whether the own microphone or camera is on in the room now, its
    // report perhaps still on its way: what the engine's own decisions go
    // by, whatever the controls show yet.
    bool hasOwn(MediaTrackSource source) const;
    // What a rejoin brings back: the own media as the room has them now,
    // after a switch and on the room's reports, whenever the call is settled.
    void rememberOwnMedia();
    CallParticipant entryFor(const MediaParticipant &participant, qsizetype position, bool isLocal);
    std::optional<ParticipantMetadata> metadata(const MediaParticipant &participant);
    void announceRosterChange(const QList<CallParticipant> &previous, const QList<CallParticipant> &current);
    void playCue(CallCue cue);
    void setParticipants(const QList<CallParticipant> &participants);
    void setScreenShares(const QList<ScreenShare> &shares);
    // A microphone or camera that stopped working during the call: the room
    // has turned it off (and reports the mute); the user is told as for one
    // that could not open.
    void localDeviceFailed(MediaTrackSource source, const QString &reason);
    void forgetCall();
    // Whatever ended the call (a leave, the server's verdict, a refused
    // rejoin), nothing of it reaches the next one.
    void endCall();

    // Data messages from the other participants.
    void receive(const QByteArray &data, const QString &topic, const std::optional<QString> &sender);
    void applyPeerDrawing(const DrawingPayload &payload, const QString &sender);
    // The display name the roster has for an identity now.
    std::optional<QString> rosterName(const QString &identity) const;
    static QCoro::Task<> publishPresence(QPointer<CallSession> self, PresencePayload payload);
    static QCoro::Task<> publishingDrawing(QPointer<CallSession> self, DrawingPayload payload);
    std::optional<QString> localIdentity() const;
    void reannounceHand();

    void followCollaborators();

    // Smart room audio.
    CallRoomAudioLink::Call roomAudioCall();
    void installRoomAudioMessages();
    static QCoro::Task<> givingMicrophoneBack(QPointer<CallSession> self);
    // Whenever a track is published.
    void reconcileRoomAudio() { m_roomAudio->reconcile(); }

    void setState(const CallState &state);
    void setRejoining(bool isRejoining);
    void setGrant(const std::optional<LiveKitGrant> &grant);
    void setIsMicrophoneEnabled(bool isEnabled);
    void setIsCameraEnabled(bool isEnabled);
    void setDeviceNotice(const QString &notice);

    WorkspacesAPI m_api;
    DeviceCatalog &m_devices;
    std::unique_ptr<DeviceSettings> m_ownDeviceSettings;
    DeviceSettings *m_deviceSettings = nullptr;
    Localization &m_localization;
    Sleeper m_sleep;
    Clock m_clock;
    std::unique_ptr<MediaRoom> m_room;
    std::unique_ptr<CallVolumes> m_volumes;
    std::unique_ptr<CallRoomAudioLink> m_roomAudio;
    std::unique_ptr<BubbleShotTaker> m_shotTaker;
    std::unique_ptr<CallRecordingAndLock> m_recordingAndLock;
    std::unique_ptr<CallCameraEffects> m_cameraEffects;
    CallState m_state;
    bool m_isRejoining = false;
    bool m_isLeaving = false;
    // From a join's start until it has connected or failed.
    bool m_isJoining = false;
    std::optional<LiveKitGrant> m_grant;
    std::optional<CallEndReason> m_pendingDisconnectReason;
    bool m_isRosterStale = false;
    QTimer m_rosterRebuildTimer;
    QElapsedTimer m_sinceRosterRebuild;
    std::optional<QString> m_lastRequestedRoomId;
    bool m_isMicrophoneEnabled = false;
    bool m_isCameraEnabled = false;
    bool m_microphoneWasEnabledBeforeDeafen = false;
    QString m_deviceNotice;
    // Each moves on to stop whatever it stands for: a join under way and the
    // call it made (the next join and leave move it, a rejoin keeps it), the
    // knock loop and the rejoin loop.
    quint64 m_joinGeneration = 0;
    quint64 m_knockGeneration = 0;
    quint64 m_rejoinGeneration = 0;
    // Moves on whenever a call ends, so late answers to it are dropped.
    quint64 m_callGeneration = 0;
    ChosenMedia m_chosenMedia;
    DeviceSwitch m_microphoneSwitch;
    DeviceSwitch m_cameraSwitch;

    QList<CallParticipant> m_participants;
    QList<ScreenShare> m_screenShares;
    // Decoded participant metadata by its text, the undecodable included,
    // for one call.
    QHash<QString, std::optional<ParticipantMetadata>> m_metadataCache;
    // By sender, for one call.
    DataMessageQuota m_dataQuota;
    std::optional<QString> m_localAvatarKey;
    std::unique_ptr<CuePlayer> m_cues;
    QSet<QString> m_locallyHiddenVideo;
    std::optional<QString> m_pinnedShareId;
    std::optional<ParticipantMenuModel> m_pendingRemoval;

    ChatLog *m_chat = nullptr;
    CallPresenceStore *m_presence = nullptr;
    StrokeStore *m_strokes = nullptr;
    ScreenSharePublisher *m_sharePublisher = nullptr;
    std::optional<std::chrono::milliseconds> m_lastTypingSentAt;
    bool m_isChatRequested = false;
    bool m_isDrawingEnabled = false;
    std::optional<double> m_drawingColourHue;
    double m_drawingWidthFactor = 1.0;
};
