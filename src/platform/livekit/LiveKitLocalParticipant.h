#pragma once

#include "livekit_rtc.pb.h"

#include "platform/livekit/SendBandwidth.h"
#include "platform/livekit/VideoSenderSettings.h"
#include "platform/mediaroom/MediaLocalParticipant.h"
#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomOptions.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class LiveKitEngine;
class LiveKitMediaRoom;
class LocalMedia;
class MediaFeed;

// This computer in a LiveKit room, as LiveKit's SDKs have their local
// participant: who the server says we are, what we publish (the microphone,
// the camera, pushed videos such as screen shares, and data), the mutes of
// our tracks, and what each video costs the path: its encoder follows what
// the path to the server carries, and one nobody receives is paused
// (dynacast). It reaches the server through the engine and tells the room's
// observers through the room.
class LiveKitLocalParticipant : public QObject, public MediaLocalParticipant
{
    Q_OBJECT

public:
    // How one of our videos goes out now, as the path and its receivers
    // allow.
    struct VideoSending
    {
        SendBandwidth::Shape shape;
        int sentBitrate = 0; // measured over the last second or so
        bool isPaused = false; // nobody receives it
        // What its sending pipeline is set to, read from the pipeline.
        std::optional<VideoSenderSettings> sender;
    };

    // media must outlive the participant.
    LiveKitLocalParticipant(LiveKitMediaRoom &room, LiveKitEngine &engine, LocalMedia *media,
                            const MediaRoomOptions &options);

    const QString &identity() const { return m_identity; }
    // Who the server says we are, at a join.
    void applyJoin(const livekit::ParticipantInfo &info);
    // A later word on us: a new name or metadata.
    void applyInfo(const livekit::ParticipantInfo &info);
    // Whether the quality changed.
    bool setQuality(MediaConnectionQuality quality);
    // Ourselves as the room's observers see us; not speaking.
    MediaParticipant asMediaParticipant() const;

    QCoro::Task<> setMicrophoneEnabled(bool enabled) override;
    QCoro::Task<> setCameraEnabled(bool enabled, MediaCameraCapture capture) override;
    QCoro::Task<MediaTrackPublication> publishVideoTrack(QPointer<MediaVideoTrack> track,
                                                         MediaVideoPublishOptions options) override;
    QCoro::Task<> unpublishTrack(QString sid) override;
    QCoro::Task<> publishData(QByteArray payload, QString topic, bool reliable) override;
    // None for a sid that is no video of ours.
    std::optional<VideoSending> videoSending(const QString &sid) const;

    // While one of our tracks goes out, the server's receiver reports and
    // congestion feedback on it keep coming back on the publisher connection.
    bool isSendingMedia() const;
    // Our published tracks, for the server to take a session up again.
    void describePublished(livekit::SyncState &state) const;

    // What the server says about our tracks.
    void onTrackPublished(const livekit::TrackPublishedResponse &published);
    void onTrackUnpublished(const QString &sid);
    void onServerMute(const QString &sid, bool muted);
    void onSubscribedQualities(const livekit::SubscribedQualityUpdate &update);

    // The engine's new publisher, whose reports the bandwidth follows.
    void onTransportBuilt();
    void onTransportClosed();
    // A new connection knows none of our tracks: the microphone and camera
    // are sent again under new sids; pushed tracks end, and whoever pushed
    // them sees them unpublished.
    QCoro::Task<> republish();
    // Lets go of the devices and the tracks' feeds.
    void releaseMedia();
    // Forgets the call: its tracks and who we were in it.
    void clear();

private:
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

        // What the user asked of it, for a new request on a new connection.
        LocalTrack toSendAgain() const
        {
            LocalTrack again;
            again.name = name;
            again.source = source;
            again.isMuted = isMuted;
            again.isPushed = isPushed;
            again.keepsResolution = keepsResolution;
            again.video = video;
            return again;
        }
    };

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
    void stopOwnDevice(const LocalTrack &track);
    LocalTrack withdrawForSendingAgain(const QString &cid);

    void collectSendReports();
    void adaptToPath(const LocalTrack &track, QSize size, int frameRate, int bitrate);
    void onSendReports(const QList<SendReport> &reports);
    void onTransportFeedback(const QList<TransportPacket> &packets);
    QHash<QString, SendBandwidth::Shape> videoShapes() const;
    void applyShapes(const QHash<QString, SendBandwidth::Shape> &before,
                     const QHash<QString, SendBandwidth::Shape> &shapes);
    void applyVoiceBitrates();

    LiveKitMediaRoom &m_room;
    LiveKitEngine &m_engine;
    LocalMedia *m_media;
    const MediaRoomOptions &m_options;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QString m_identity;
    QString m_name;
    QString m_metadata;
    std::optional<QDateTime> m_joinedAt;
    MediaConnectionQuality m_quality = MediaConnectionQuality::unknown;
    QList<LocalTrack> m_tracks;
    QHash<QString, QString> m_publishedCids; // cid → sid, as the server answered
    std::optional<MediaCameraCapture> m_cameraCapture;
    SendBandwidth m_bandwidth;
    QHash<QString, int> m_voiceBitrates; // what each voice's encoder was last given, by cid
    // What the path to the server carried, as last estimated: a join again
    // starts the videos within it.
    int m_knownPath = 0;
    QTimer m_sendReports;
    quint32 m_sequence = 0;
};
