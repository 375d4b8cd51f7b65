#pragma once

#include "platform/livekit/LiveKitEngine.h"
#include "platform/livekit/LiveKitLocalParticipant.h"
#include "platform/livekit/LiveKitRemoteParticipants.h"
#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomOptions.h"

#include <QHash>

#include <chrono>

class LocalMedia;

// A call on a LiveKit media server, put together as LiveKit's own SDKs put
// theirs: the engine (LiveKitEngine: the signalling, the two peer
// connections, joining, resuming and joining again, the media watch), this
// computer's participant (LiveKitLocalParticipant: what we publish, our
// mutes, what our videos cost the path) and everyone else's
// (LiveKitRemoteParticipants: their tracks, what we receive of them, each
// video at the size it is shown). The room ties them together: it routes what
// the server says to the part it is about, keeps what concerns the whole call
// (its metadata, who speaks), and holds the session and state its observers
// see. Sound and pictures go from and to this computer's LocalMedia. The
// server takes identity and name from the access token. What the room does
// about a lost connection its ReconnectPolicy decides: resume the session,
// join again in full after a wait, or give up. Observers see Reconnecting
// meanwhile; the call engine decides what the user sees.
class LiveKitMediaRoom : public MediaRoom
{
    Q_OBJECT

public:
    using Timeouts = LiveKitEngine::Timeouts;

    // media must outlive the room. The options hold for every call of the
    // room; what this media engine cannot do (simulcast) degrades to the
    // nearest it can.
    explicit LiveKitMediaRoom(LocalMedia *media, MediaRoomOptions options = {}, QObject *parent = nullptr);
    // Leaves the call, as a closed application would.
    ~LiveKitMediaRoom() override;

    void setTimeouts(Timeouts timeouts) { m_engine.setTimeouts(timeouts); }
    // The waits between attempts to join again after a lost connection; as
    // many attempts as waits.
    void setRejoinWaits(QList<std::chrono::milliseconds> waits) { m_engine.setRejoinWaits(std::move(waits)); }

    QCoro::Task<> connectToRoom(QString url, QString token) override;
    QCoro::Task<> disconnectFromRoom() override;
    QString metadata() const override { return isInCall() ? m_roomMetadata : QString(); }

    std::optional<MediaParticipant> localParticipant() const override;
    QList<MediaParticipant> remoteParticipants() const override;
    QStringList activeSpeakers() const override;
    bool hasNewsWaiting() const override { return m_engine.hasNewsWaiting(); }

    MediaLocalParticipant &local() override { return m_local; }

    QCoro::Task<> setSubscribed(QString sid, bool subscribed) override
    {
        return m_remotes.setSubscribed(std::move(sid), subscribed);
    }
    void setVolume(const QString &sid, double volume) override { m_remotes.setVolume(sid, volume); }

    QList<DeviceOption> audioInputDevices() const override;
    QList<DeviceOption> audioOutputDevices() const override;
    QString audioInputDevice() const override { return m_audioInput; }
    QString audioOutputDevice() const override { return m_audioOutput; }
    void setAudioInputDevice(const QString &id) override;
    void setAudioOutputDevice(const QString &id) override;

    // For tests: closes the signalling socket as a broken network would.
    void dropSignalling() { m_engine.dropSignalling(); }
    // For tests: media goes over this address of ours alone (a private
    // network's, whose media server is reached by signalling relayed from
    // this computer).
    void pinMediaTo(const QString &address) { m_engine.pinMediaTo(address); }
    // For tests: a TURN server's certificate must chain to one of these
    // authorities rather than to one of this computer's store.
    void trustTurnAuthorities(QList<QSslCertificate> authorities)
    {
        m_engine.trustTurnAuthorities(std::move(authorities));
    }
    // For tests: media goes these ways alone, as behind a firewall.
    void limitMediaTo(MediaRoutes routes) { m_engine.limitMediaTo(routes); }

    // How one of our videos goes out now, as the path and its receivers
    // allow; none for a sid that is no video of ours. For tests and the log.
    using VideoSending = LiveKitLocalParticipant::VideoSending;
    std::optional<VideoSending> videoSending(const QString &sid) const { return m_local.videoSending(sid); }

    // The sound received in this room's calls so far, in 48 kHz samples over
    // every remote track, and how much of it was made up for lost packets.
    using ReceivedSound = LiveKitEngine::ReceivedSound;
    ReceivedSound receivedSound() const { return m_engine.receivedSound(); }

private:
    // The parts post the room's events and follow its session and state.
    friend class LiveKitEngine;
    friend class LiveKitLocalParticipant;
    friend class LiveKitRemoteParticipants;

    bool isInCall() const
    {
        return connectionState() == MediaConnectionState::connected
            || connectionState() == MediaConnectionState::reconnecting;
    }
    // From the accepted join on, the room tells of the participants and
    // tracks it has announced, although its own connections may still be
    // coming up: a track received by then is there to be shown.
    bool knowsParticipants() const
    {
        return connectionState() != MediaConnectionState::disconnected && !m_engine.participantSid().isEmpty();
    }
    void requireCall() const;
    void applyJoin(const livekit::JoinResponse &join);
    void onSignal(const livekit::SignalResponse &response);
    void applyInfo(const livekit::ParticipantInfo &info);
    void onConnectionQuality(const livekit::ConnectionQualityUpdate &update);
    void onSpeakers(const livekit::SpeakersChanged &speakers);
    void reportSpeakersOnce();
    void sendSyncState();
    void endCall(std::optional<MediaDisconnectCause> cause);
    void releaseMedia();
    QString identityOfSid(const QString &sid) const;

    LocalMedia *m_media;
    const MediaRoomOptions m_options;
    LiveKitEngine m_engine;
    LiveKitLocalParticipant m_local;
    LiveKitRemoteParticipants m_remotes;
    QString m_roomMetadata;
    QHash<QString, float> m_speakerLevels; // by participant sid
    // The session a report of the speakers is queued in (none: 0), and the
    // speakers last reported.
    quint64 m_speakersReportSession = 0;
    QStringList m_reportedSpeakers;
    QString m_audioInput;
    QString m_audioOutput;
};
