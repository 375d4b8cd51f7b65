#pragma once

#include "CallEndReason.h"
#include "CallSleep.h"
#include "CallState.h"
#include "LiveKitGrant.h"
#include "MediaRoom.h"
#include "MediaRoomOptions.h"
#include "WorkspacesAPI.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class RoomDelegateBridge;

// The call engine: joins a room's call with the credentials the service
// hands out, knocks on a locked room until someone inside lets the user in,
// rejoins after a dropped connection and tears the call down on leave. One
// lives for the whole run and reuses its media room for every call. Lives on
// the main thread; the media room's events reach it there through a bridge
// that holds it weakly.
class CallSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CallState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isInCall READ isInCall NOTIFY stateChanged)
    Q_PROPERTY(bool isRejoining READ isRejoining NOTIFY isRejoiningChanged)
    Q_PROPERTY(bool isCallLocked READ isCallLocked NOTIFY isCallLockedChanged)
    Q_PROPERTY(QString lockedByName READ lockedByName NOTIFY lockedByNameChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString recordingStartedByName READ recordingStartedByName NOTIFY recordingStartedByNameChanged)

public:
    using State = CallState;
    using MediaRoomFactory = std::function<std::unique_ptr<MediaRoom>(const MediaRoomOptions &)>;

    static constexpr std::chrono::milliseconds kKnockInterval {6000};
    static constexpr std::chrono::milliseconds kFirstRejoinDelay {500};
    static constexpr std::chrono::milliseconds kLongestRejoinDelay {30000};

    // makeRoom is asked once, here, for the media room of every call.
    CallSession(WorkspacesAPI api, const MediaRoomFactory &makeRoom, CallSleep sleep = scaledSleep(),
                QObject *parent = nullptr);
    ~CallSession() override;

    // The options the media room is made with.
    static MediaRoomOptions roomOptions();

    const CallState &state() const { return m_state; }
    bool isInCall() const { return m_state.isInCall(); }
    bool isRejoining() const { return m_isRejoining; }
    const std::optional<LiveKitGrant> &grant() const { return m_grant; }
    const std::optional<QString> &lastRequestedRoomId() const { return m_lastRequestedRoomId; }
    bool isCallLocked() const { return m_isCallLocked; }
    // Empty when nobody is named.
    const QString &lockedByName() const { return m_lockedByName; }
    bool isRecording() const { return m_isRecording; }
    const QString &recordingStartedByName() const { return m_recordingStartedByName; }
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
    // The user has read why the call ended.
    void acknowledgeEnding();

    // Told every new state, after the state is stored.
    std::function<void(const CallState &)> onStateChange;

signals:
    void stateChanged();
    void isRejoiningChanged();
    void grantChanged();
    void isCallLockedChanged();
    void lockedByNameChanged();
    void isRecordingChanged();
    void recordingStartedByNameChanged();

private:
    friend class RoomDelegateBridge;

    using GrantSource = std::function<QCoro::Task<LiveKitGrant>()>;

    static QCoro::Task<bool> joinFetchingGrant(QPointer<CallSession> self, GrantSource fetchGrant,
                                               std::optional<QString> knockRoomId);
    static QCoro::Task<> connect(QPointer<CallSession> self, LiveKitGrant grant);
    static QCoro::Task<> turnOnLocalMedia(QPointer<MediaRoom> room);
    static QCoro::Task<> knockLoop(QPointer<CallSession> self, QString roomId, quint64 generation);
    static QCoro::Task<bool> knock(WorkspacesAPI api, QString roomId, bool previous);
    static QCoro::Task<> connectAdmitted(QPointer<CallSession> self, LiveKitGrant grant);
    static QCoro::Task<> rejoinLoop(QPointer<CallSession> self, QString roomId, quint64 generation);
    static QCoro::Task<> leaving(QPointer<CallSession> self);

    static bool isCurrent(const QPointer<CallSession> &self, quint64 CallSession::*counter, quint64 generation);
    static std::chrono::milliseconds rejoinDelay(int attempt);

    void startKnocking(const std::optional<QString> &roomId);
    void startRejoining();
    void stopRejoining();
    void endJoin(const std::optional<CallEndReason> &refusal, const std::optional<QString> &knockRoomId);

    // Media room events, on the main thread.
    void apply(MediaConnectionState connectionState);
    void apply(std::optional<MediaDisconnectCause> cause);
    void applyRoomMetadata(const QString &metadata);
    // The roster and the share list follow the media room from here once
    // they exist.
    void refresh() { }

    void setState(const CallState &state);
    void setRejoining(bool isRejoining);
    void setGrant(const std::optional<LiveKitGrant> &grant);
    void setCallLocked(bool isCallLocked);
    void setLockedByName(const QString &name);
    void setRecording(bool isRecording);
    void setRecordingStartedByName(const QString &name);

    WorkspacesAPI m_api;
    CallSleep m_sleep;
    std::unique_ptr<MediaRoom> m_room;
    RoomDelegateBridge *m_delegateBridge = nullptr;
    CallState m_state;
    bool m_isRejoining = false;
    bool m_isLeaving = false;
    std::optional<LiveKitGrant> m_grant;
    std::optional<CallEndReason> m_pendingDisconnectReason;
    std::optional<QString> m_lastRequestedRoomId;
    bool m_isCallLocked = false;
    QString m_lockedByName;
    bool m_isRecording = false;
    QString m_recordingStartedByName;
    // Each moves on to stop whatever it stands for: a join under way (leave
    // moves it), the knock loop and the rejoin loop.
    quint64 m_joinGeneration = 0;
    quint64 m_knockGeneration = 0;
    quint64 m_rejoinGeneration = 0;
};
