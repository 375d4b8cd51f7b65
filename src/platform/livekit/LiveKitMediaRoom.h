#pragma once

#include "platform/livekit/ReconnectPolicy.h"
#include "platform/livekit/SendBandwidth.h"
#include "platform/livekit/VideoSenderSettings.h"
#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomOptions.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class LocalMedia;
class MediaFeed;
class SignalClient;
namespace livekit {
class DataPacket;
class JoinResponse;
class ParticipantInfo;
class SignalResponse;
class SubscribedQualityUpdate;
class TrackInfo;
} // namespace livekit
namespace LiveKitProtocol {
struct KeepAlive;
} // namespace LiveKitProtocol

// A call on a LiveKit media server: LiveKit's v0 signalling over a WebSocket,
// a publisher and a subscriber WebRTC peer connection, sound and pictures
// from and to this computer's LocalMedia. The server takes identity and name
// from the access token. What it does about a lost connection its
// ReconnectPolicy decides: resume the session, join again in full after a
// wait, or give up. Observers see Reconnecting meanwhile; the call engine
// decides what the user sees.
class LiveKitMediaRoom : public MediaRoom
{
    Q_OBJECT

public:
    struct Timeouts
    {
        std::chrono::milliseconds connect {5000};
        std::chrono::milliseconds join {5000};
        // From the join until both peer connections are up; a join that
        // misses it is made again, as a connection still handshaking by
        // then is stuck in ever longer retransmission waits.
        std::chrono::milliseconds media {5000};
        std::chrono::milliseconds publish {10000};
        // How long a peer connection may stay down, or silent while media
        // is due on it, before it counts as lost.
        std::chrono::milliseconds silence {10000};
    };

    // media must outlive the room. The options hold for every call of the
    // room; what this media engine cannot do (simulcast) degrades to the
    // nearest it can.
    explicit LiveKitMediaRoom(LocalMedia *media, MediaRoomOptions options = {}, QObject *parent = nullptr);
    // Leaves the call, as a closed application would.
    ~LiveKitMediaRoom() override;

    void setTimeouts(Timeouts timeouts) { m_timeouts = timeouts; }
    // The waits between attempts to join again after a lost connection; as
    // many attempts as waits.
    void setRejoinWaits(QList<std::chrono::milliseconds> waits) { m_reconnect = ReconnectPolicy(std::move(waits)); }

    QCoro::Task<> connectToRoom(QString url, QString token) override;
    QCoro::Task<> disconnectFromRoom() override;
    QString metadata() const override { return isInCall() ? m_roomMetadata : QString(); }

    std::optional<MediaParticipant> localParticipant() const override;
    QList<MediaParticipant> remoteParticipants() const override;
    QStringList activeSpeakers() const override;

    QCoro::Task<> setMicrophoneEnabled(bool enabled) override;
    QCoro::Task<> setCameraEnabled(bool enabled, MediaCameraCapture capture) override;
    QCoro::Task<MediaTrackPublication> publishVideoTrack(QPointer<MediaVideoTrack> track,
                                                         MediaVideoPublishOptions options) override;
    QCoro::Task<> unpublishTrack(QString sid) override;
    QCoro::Task<> publishData(QByteArray payload, QString topic, bool reliable) override;

    QCoro::Task<> setSubscribed(QString sid, bool subscribed) override;
    void setVolume(const QString &sid, double volume) override;

    QList<DeviceOption> audioInputDevices() const override;
    QList<DeviceOption> audioOutputDevices() const override;
    QString audioInputDevice() const override { return m_audioInput; }
    QString audioOutputDevice() const override { return m_audioOutput; }
    void setAudioInputDevice(const QString &id) override;
    void setAudioOutputDevice(const QString &id) override;

    // For tests: closes the signalling socket as a broken network would.
    void dropSignalling();
    // For tests: media goes over this address of ours alone (a private
    // network's, whose media server is reached by signalling relayed from
    // this computer).
    void pinMediaTo(const QString &address) { m_pinnedAddress = address; }

    // How one of our videos goes out now, as the path and its receivers
    // allow; none for a sid that is no video of ours. For tests and the log.
    struct VideoSending
    {
        SendBandwidth::Shape shape;
        int sentBitrate = 0; // measured over the last second or so
        bool isPaused = false; // nobody receives it
        // What its sending pipeline is set to, read from the pipeline.
        std::optional<VideoSenderSettings> sender;
    };
    std::optional<VideoSending> videoSending(const QString &sid) const;

    // The sound received in this room's calls so far, in 48 kHz samples over
    // every remote track, and how much of it was made up for lost packets.
    struct ReceivedSound
    {
        qint64 samples = 0;
        qint64 concealedSamples = 0;
    };
    ReceivedSound receivedSound() const;

private:
    struct RemoteTrack
    {
        QString sid;
        QString name;
        MediaTrackSource source = MediaTrackSource::microphone;
        bool isVideo = false;
        bool isMuted = false;
        bool isWanted = true;
        bool isReceiving = false;
        bool isPaused = false; // the server was asked to stop sending it: no view shows it
        quint64 shownChanges = 0;
        QString mid;
        QPointer<MediaVideoTrack> video;
    };
    struct RemoteParticipant
    {
        QString sid;
        QString identity;
        QString name;
        QString metadata;
        std::optional<QDateTime> joinedAt;
        quint32 version = 0;
        bool isActive = false;
        MediaConnectionQuality quality = MediaConnectionQuality::unknown;
        QList<RemoteTrack> tracks;
    };
    struct LocalTrack
    {
        QString sid;
        QString cid;
        QString name;
        MediaTrackSource source = MediaTrackSource::microphone;
        bool isMuted = false;
        bool isPushed = false; // a track the caller feeds, not a device of ours
        bool keepsResolution = false; // under strain, slows down rather than shrinks
        std::shared_ptr<MediaFeed> feed;
        QPointer<MediaVideoTrack> video;
        QMetaObject::Connection frames;
        int microphoneConsumer = -1;
        bool isUnreceived = false; // paused until someone receives it
    };

    // Connection (LiveKitMediaRoom.cpp)
    bool isInCall() const
    {
        return connectionState() == MediaConnectionState::connected
            || connectionState() == MediaConnectionState::reconnecting;
    }
    void requireCall() const;
    // In the call with both peer connections made (they may still be
    // handshaking after a join again), so that tracks can be added.
    bool isConnected() const;
    QCoro::Task<> establish();
    void buildTransport(const livekit::JoinResponse &join);
    void tearDownTransport();
    void onPeerFailed(const QString &why);
    void onTransportLost(const QString &why);
    QCoro::Task<> rejoin(quint64 session, ReconnectPolicy::Step step);

    // Resuming and watching the media (LiveKitRecovery.cpp)
    bool arePeersLive() const;
    void onSignallingLost(const QString &why);
    QCoro::Task<> resume(quint64 session, LiveKitProtocol::KeepAlive keepAlive);
    void sendSyncState();
    bool isMediaDue() const;
    bool isSendingMedia() const;
    void watchMedia();
    void endCall(std::optional<MediaDisconnectCause> cause);
    void releaseLocalMedia();
    // False when patience ran out or the room went away; callers check aliveness.
    QCoro::Task<bool> waitUntil(std::function<bool()> done, std::chrono::milliseconds patience);

    // Signalling and events (LiveKitRoomEvents.cpp)
    void onSignal(const livekit::SignalResponse &response);
    void applyJoin(const livekit::JoinResponse &join);
    // Whether the participant is news, or was in the room before this
    // computer joined (the join response's list).
    enum class Arrival { earlier, news };
    void applyParticipant(const livekit::ParticipantInfo &info, Arrival arrival);
    void addRemote(const livekit::ParticipantInfo &info, Arrival arrival);
    void noteActive(RemoteParticipant &participant, const livekit::ParticipantInfo &info, Arrival arrival);
    void removeRemote(qsizetype index);
    void diffTracks(RemoteParticipant &participant, const livekit::ParticipantInfo &info);
    void applyLocalInfo(const livekit::ParticipantInfo &info);
    void onSpeakers(const livekit::SignalResponse &response);
    void reportSpeakersOnce();
    void reportMetadataOnce(const QString &identity);
    void indexRemotesFrom(qsizetype index);
    void onServerMute(const QString &sid, bool muted);
    void onServerLeave(int reason, int action);
    void onData(const QString &label, const QByteArray &bytes);
    void onSubscriberOffer(const livekit::SignalResponse &response);
    void onTrickle(const livekit::SignalResponse &response);
    void onTrackAdded(const QString &mid, bool isVideo);
    // Received sound goes from the subscriber's streaming threads straight to
    // the speakers, through the routes these keep.
    void routeAudio(const RemoteTrack &track);
    void unrouteAudio(const RemoteTrack &track);
    void rerouteAudio();
    void onVideoReceived(const QString &mid, const QImage &frame);
    void stopReceiving(RemoteTrack &track);
    RemoteParticipant *remoteBySid(const QString &sid);
    RemoteTrack *remoteTrack(const QString &sid, RemoteParticipant **owner = nullptr);
    RemoteTrack *remoteTrackByMid(const QString &mid, RemoteParticipant **owner = nullptr);
    QString identityOfSid(const QString &sid) const;
    MediaParticipant asMediaParticipant(const RemoteParticipant &participant) const;

    // Publishing (LiveKitPublishing.cpp)
    QSize cameraSize(const MediaCameraCapture &capture) const;
    int cameraFrameRate(const MediaCameraCapture &capture) const;
    QCoro::Task<QString> addTrack(LocalTrack track, QSize size, int frameRate);
    void sendMute(const QString &sid, bool muted);
    void setOwnMuted(LocalTrack &track, bool muted);
    void onOwnDeviceFailed(MediaTrackSource source, const QString &reason);
    LocalTrack *ownTrack(MediaTrackSource source);
    LocalTrack *ownTrackBySid(const QString &sid);
    LocalTrack *ownTrackByCid(const QString &cid);
    // "the camera", "the screen share" with its name, for the log.
    static QString logName(const LocalTrack &track);
    void logSending(const LocalTrack &track, QSize size, int frameRate, int bitrate, const QString &why);
    void feedFrom(LocalTrack &track, MediaVideoTrack *video);
    void dropOwnTrack(const QString &cid, bool announce);
    QCoro::Task<> republish();

    // Sending video as the path and its receivers allow (LiveKitBandwidth.cpp)
    void followBandwidth();
    void collectSendReports();
    void adaptToPath(const LocalTrack &track, QSize size, int frameRate, int bitrate);
    void onSendReports(const QList<SendReport> &reports);
    void onSubscribedQualities(const livekit::SubscribedQualityUpdate &update);

    // Receiving video at the size it is shown (LiveKitAdaptiveStream.cpp)
    void followShownSize(RemoteTrack &track);
    void onShownSizeChanged(const QString &sid, QSize shown);
    void pauseIfStillHidden(const QString &sid, quint64 change);
    void sendShownSizes();
    void sendTrackSettings(const QString &sid, QSize shown, bool disabled);

    LocalMedia *m_media;
    const MediaRoomOptions m_options;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Timeouts m_timeouts;
    ReconnectPolicy m_reconnect;
    using Clock = std::chrono::steady_clock;
    // What one peer connection has received, and since when it stood still.
    struct Hearing
    {
        quint64 packets = 0;
        Clock::time_point since = Clock::now();
        // Whether nothing arrived for patience while something was due.
        bool isSilent(quint64 packetsNow, bool isDue, Clock::time_point now, std::chrono::milliseconds patience);
    };
    QTimer m_mediaWatch;
    Hearing m_subscriberHeard;
    Hearing m_publisherHeard;
    Clock::time_point m_bothConnected;
    // Why a peer connection failed while the call was being joined.
    std::optional<QString> m_peerFailure;
    QUrl m_signallingUrl;
    QString m_token;
    bool m_pinnedToLoopback = false;
    QString m_pinnedAddress;

    QPointer<SignalClient> m_signal;
    QPointer<WebRtcPeer> m_publisher;
    QPointer<WebRtcPeer> m_subscriber;
    QStringList m_publisherMids;
    QStringList m_subscriberMids;
    QSet<QString> m_padMids; // subscriber m-lines whose media has arrived
    // The received audio track each subscriber m-line carries, kept here and
    // read on the streaming threads that deliver the sound.
    struct AudioRoutes
    {
        QMutex mutex;
        QHash<QString, QString> sidByMid;
    };
    std::shared_ptr<AudioRoutes> m_audioRoutes = std::make_shared<AudioRoutes>();
    QHash<QString, QString> m_publishedCids; // cid → sid, as the server answered
    quint32 m_publisherOfferId = 0;
    quint32 m_subscriberOfferId = 0;
    // The server's last subscriber offer as it came, which our answer follows.
    QString m_subscriberOffer;

    QString m_roomMetadata;
    QString m_localSid;
    QString m_localIdentity;
    QString m_localName;
    QString m_localMetadata;
    std::optional<QDateTime> m_localJoinedAt;
    MediaConnectionQuality m_localQuality = MediaConnectionQuality::unknown;
    QList<LocalTrack> m_ownTracks;
    std::optional<MediaCameraCapture> m_cameraCapture;
    QList<RemoteParticipant> m_remotes;
    // Positions in m_remotes: a busy room's every message names people.
    QHash<QString, qsizetype> m_remoteBySid;
    QHash<QString, qsizetype> m_remoteByIdentity;
    QHash<QString, float> m_speakerLevels;
    // A burst of changes is reported once, on the turn after it, as the room
    // stands then: the session a report is queued in (none: 0), the
    // speakers last reported and the people renamed since.
    quint64 m_speakersReportSession = 0;
    QStringList m_reportedSpeakers;
    quint64 m_metadataReportSession = 0;
    QSet<QString> m_renamed;
    QHash<QString, double> m_volumes;
    QHash<QString, QSize> m_shownSizesToSend; // by track sid
    SendBandwidth m_bandwidth;
    QTimer m_sendReports;
    QElapsedTimer m_sinceSendReports;
    QHash<QString, quint32> m_lastSequence;
    quint32 m_sequence = 0;
    QString m_audioInput;
    QString m_audioOutput;
    ReceivedSound m_soundOfEarlierConnections;
};
