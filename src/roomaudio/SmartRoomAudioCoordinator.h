#pragma once

#include "platform/clock/Alarm.h"
#include "platform/clock/Clock.h"
#include "roomaudio/MicClaimBook.h"
#include "roomaudio/OutputDeviceKind.h"
#include "roomaudio/RoomAudioPolicy.h"
#include "roomaudio/RoomEars.h"
#include "roomaudio/SmartRoomAudioPayload.h"
#include "workspace/SmartRoomAudioPreferences.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

// What the same-room notice asks of the user.
enum class SameRoomWarning {
    audioElsewhere, // another device of the room plays the call
    headphones, // this device plays the call to the room: put on headphones
    speakers, // this device plays the call but wears a headset: use speakers
    assumedRoom, // everyone wears a headset, and some neighbour is only assumed
};

// The outcome of judging one fingerprint of another device.
enum class CoLocationVerdict { confirmed, ruledOut, pending };

// Decides, for one call at a time, which other participants share this
// device's physical room and what this device does about it: whether its
// microphone publishes and whether it plays remote audio. It learns the room
// from the service's network groups, from what its listener hears (other
// devices' identity tokens, and fingerprints of their audio compared with its
// own) and from the other devices' messages, which it treats as hints that
// never outweigh its own evidence.
//
// Main thread only. Views follow its observable fields, which notify only
// when they change.
class SmartRoomAudioCoordinator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRoomAudioDevice READ isRoomAudioDevice NOTIFY roomAudioDeviceChanged)
    Q_PROPERTY(QString roomAudioDevice READ roomAudioDeviceText NOTIFY roomAudioDeviceChanged)

public:
    // A remote participant and the network group the service put it in.
    struct Peer
    {
        QString identity;
        std::optional<QString> networkGroupId;

        bool operator==(const Peer &) const = default;
    };

    static constexpr std::chrono::milliseconds tickInterval {200};
    static constexpr std::chrono::milliseconds deviceStateSpacing {1000};
    static constexpr std::chrono::milliseconds deviceStateRefresh {10000};
    static constexpr std::chrono::milliseconds pingInterval {5000};
    static constexpr std::chrono::milliseconds claimSpacing {250};
    static constexpr double quietDbFs = -45;
    static constexpr double weakScore = 0.35;
    static constexpr int missesToRuleOut = 4;
    // A listener that failed to start is tried again after this, doubling
    // with every failure up to the longest.
    static constexpr std::chrono::milliseconds earsFirstRetry {1000};
    static constexpr std::chrono::milliseconds earsLongestRetry {60000};

    // ears must outlive the coordinator. clock paces the ticker and dates
    // every rate limit and claim; steady time and a real timer when none.
    explicit SmartRoomAudioCoordinator(RoomEars &ears, std::optional<Clock> clock = std::nullopt,
                                       QObject *parent = nullptr);
    ~SmartRoomAudioCoordinator() override;

    // Hands one outgoing message to the call; reliable or lossy.
    std::function<void(const SmartRoomAudioPayload &, bool reliable)> onPublish;
    // Hands a changed action to the call.
    std::function<void(const RoomAudioAction &)> onApply;

    RoomAudioMode mode() const { return m_mode; }
    const QSet<QString> &coLocated() const { return m_coLocated; }
    // Confirmed by sound or by their word backed by this side's evidence.
    const QSet<QString> &acoustic() const { return m_acoustic; }
    // Confirmed by what this device itself heard: the only ones its pings
    // name.
    const QSet<QString> &heard() const { return m_heard; }
    bool isRoomAudioDevice() const { return m_isRoomAudioDevice; }
    // The elected device when it is another participant.
    const std::optional<QString> &roomAudioDevice() const { return m_roomAudioDevice; }
    std::optional<SameRoomWarning> warning() const { return m_warning; }
    OutputDeviceKind localOutput() const { return m_localOutput; }
    const SmartRoomAudioPreferences &preferences() const { return m_preferences; }
    bool isOptedOut() const { return m_optedOut; }
    // The last action handed out; none before the first pass of a call.
    const std::optional<RoomAudioAction> &lastAction() const { return m_lastAction; }
    const MicClaimBook &claims() const { return m_claims; }

    // Begins a call's work. Turning smart room audio off mid-call stops the
    // ticker and the listener, forgets who shares the room and lets this
    // device publish and play again.
    void start(const QString &localIdentity, const std::optional<QString> &groupId,
               const SmartRoomAudioPreferences &preferences);
    // Ends a call's work and forgets the call; keeps the preferences, the
    // local output and the callbacks.
    void stop();

    void update(const QList<Peer> &peers);
    void updateLocalGroupId(const std::optional<QString> &groupId);
    void updateLocalOutput(OutputDeviceKind output);
    void updateRemoteSpeaking(bool remoteSpeaking);
    void updateMicrophoneUserMuted(bool muted);

    // The user's answer that the others are not in this room, for the rest
    // of the call.
    void optOut();
    // Whether the microphone is kept silent for a room another device carries.
    bool holdsMicrophone() const;
    // A listener that failed to start tries again at the next pass.
    void noteInputDevicesChanged();

    // One message from another participant, named by the data channel.
    void receive(const SmartRoomAudioPayload &payload, const QString &sender);

signals:
    void modeChanged();
    void coLocatedChanged();
    void roomAudioDeviceChanged();
    void warningChanged();

private:
    using Duration = std::chrono::milliseconds;

    void scheduleTick();
    void tick();
    void startTicker();
    void stopTicker();
    void announceDeviceState(bool force);
    void publish(const SmartRoomAudioPayload &payload, bool reliable);
    bool hasPassed(const std::optional<Duration> &since, Duration length) const;
    void disable();

    // Detection.
    bool passesGroupRule(const std::optional<QString> &groupId) const;
    bool isCandidate(const QString &identity, const std::optional<QString> &groupId) const;
    void judge(const QString &fingerprint, std::optional<double> level, const QString &sender);
    void applyJudgement(const QString &sender, double score, double theirs, double ours);
    // How a participant came to be confirmed: heard here, or on the word of
    // a device that heard this one.
    enum class Evidence { heardHere, theirWord };
    void confirm(const QString &identity, Evidence evidence);
    void release(const QString &identity);
    void noteTokenHeard(int token);
    void noteRoomPing(const QStringList &coLocatedWith, const QString &sender);
    RoomEarsEvents earEvents();

    // Decision.
    void decide();
    void updateEars(const QString &localIdentity);
    void noteVoiceActivity(bool speaking, double levelDbFs);
    void yieldClaim();
    QString elect() const;
    RoomAudioAction actionFor(const std::optional<QString> &holder) const;
    void logMode(const QString &elected);
    void setMode(RoomAudioMode mode);
    void setCoLocated(const QSet<QString> &coLocated);
    void setElection(bool isRoomAudioDevice, const std::optional<QString> &roomAudioDevice);
    void refreshWarning();
    std::optional<SameRoomWarning> derivedWarning() const;
    MicClaimBook::Clock::time_point claimTime() const;

    QString roomAudioDeviceText() const { return m_roomAudioDevice.value_or(QString()); }

    RoomEars &m_ears;
    Clock m_clock;
    // A real timer, not a wait on the clock, unless a test gave the clock:
    // a pending wait must not outlive the coordinator.
    Alarm m_ticker;
    // Judges fingerprints one at a time, away from the main thread.
    QThreadPool m_judges;

    RoomAudioMode m_mode = RoomAudioMode::idle;
    QSet<QString> m_coLocated;
    bool m_isRoomAudioDevice = false;
    std::optional<QString> m_roomAudioDevice;
    std::optional<SameRoomWarning> m_warning;
    SmartRoomAudioPreferences m_preferences;
    std::optional<QString> m_localIdentity;
    std::optional<QString> m_localGroupId;
    OutputDeviceKind m_localOutput = OutputDeviceKind::unknown;
    std::optional<RoomAudioMode> m_lastLoggedMode;
    std::optional<QString> m_lastLoggedElection;
    QHash<QString, std::optional<QString>> m_peers;
    QSet<QString> m_protocolPeers;
    QSet<QString> m_ruledOut;
    QHash<QString, OutputDeviceKind> m_peerOutputs;
    MicClaimBook m_claims;
    bool m_optedOut = false;
    std::optional<RoomAudioAction> m_lastAction;
    std::optional<Duration> m_lastDeviceStateAt;
    QSet<QString> m_acoustic;
    QSet<QString> m_heard;
    // Weak matches counted per participant.
    QHash<QString, int> m_misses;
    // When each participant's last fingerprint was taken up for judging.
    QHash<QString, Duration> m_lastJudgedAt;
    QSet<QString> m_judging;
    // Senders whose ping was not taken, each logged once a call.
    QSet<QString> m_untakenPingSenders;
    // Failed starts of the listener in a row, and when the next may come.
    int m_earsFailures = 0;
    std::optional<Duration> m_earsRetryAt;
    bool m_isSpeaking = false;
    double m_inputLevelDbFs = -std::numeric_limits<double>::infinity();
    std::optional<Duration> m_lastClaimAt;
    std::optional<Duration> m_lastPingAt;
    bool m_claimed = false;
    bool m_remoteSpeaking = false;
    bool m_microphoneUserMuted = false;
    // Moves on with every call and with every stop of the listener, so late
    // answers of an earlier one are dropped.
    quint64 m_callGeneration = 0;
    quint64 m_earsGeneration = 0;
    bool m_isTicking = false;
};
