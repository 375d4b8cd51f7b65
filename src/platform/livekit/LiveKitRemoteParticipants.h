#pragma once

#include "livekit_rtc.pb.h"

#include "platform/livekit/LiveKitProtocol.h"
#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomOptions.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

class LiveKitEngine;
class LiveKitMediaRoom;
class LocalMedia;

// The other people in a LiveKit room, as LiveKit's SDKs have their remote
// participants: who is there, the tracks each publishes and their mutes,
// which of them this computer receives (subscriptions), their sound on its
// way to the speakers and their pictures to the views, the data they send,
// and, with adaptive stream, each video received at the size its views draw
// it and not at all while no view shows it. It reaches the server through
// the engine and tells the room's observers through the room.
class LiveKitRemoteParticipants : public QObject
{
    Q_OBJECT

public:
    // media must outlive the participants.
    LiveKitRemoteParticipants(LiveKitMediaRoom &room, LiveKitEngine &engine, LocalMedia *media,
                              const MediaRoomOptions &options);

    // The server's list at a join: after a lost connection it replaces ours,
    // as whoever is gone left meanwhile and whoever is new joined.
    void applyJoin(const google::protobuf::RepeatedPtrField<livekit::ParticipantInfo> &others);
    // Whether the participant is news, or was in the room before this
    // computer joined (the join response's list).
    enum class Arrival { earlier, news };
    // A word on one of them: joined, active, left, renamed, tracks changed.
    void applyInfo(const livekit::ParticipantInfo &info, Arrival arrival);
    bool contains(const QString &sid) const;
    // Empty for a sid that is none of theirs.
    QString identityOfSid(const QString &sid) const;
    // The identity of the participant whose quality changed; none when it
    // did not.
    std::optional<QString> setQuality(const QString &sid, MediaConnectionQuality quality);
    // In the order they joined.
    QList<MediaParticipant> asMediaParticipants(const QHash<QString, float> &speakerLevels) const;

    QCoro::Task<> setSubscribed(QString sid, bool subscribed);
    void setVolume(const QString &sid, double volume);

    // Media is due while someone's track we receive is neither muted nor
    // paused: its packets and the server's reports on it then keep arriving.
    bool isMediaDue() const;
    // What we receive and what we asked not to be sent, for the server to
    // take a session up again.
    void describeSubscriptions(livekit::SyncState &state) const;

    // The engine's new peer connections, whose media and data we take.
    void onTransportBuilt();
    void onSubscriberOffered(const QHash<QString, LiveKitProtocol::RemoteTrackLine> &tracksByMid);
    void onTransportClosed();
    // Stops receiving every track.
    void stopMedia();
    // Forgets the call: everyone in it and what we kept of them.
    void clear();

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
        QSize sentSize; // the size the server was last asked for; none while paused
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
    // The received audio track each subscriber m-line carries, kept here and
    // read on the streaming threads that deliver the sound.
    struct AudioRoutes
    {
        QMutex mutex;
        QHash<QString, QString> sidByMid;
    };

    void addRemote(const livekit::ParticipantInfo &info, Arrival arrival);
    static QString nameOf(const livekit::ParticipantInfo &info);
    QString metadataOf(const livekit::ParticipantInfo &info);
    void noteActive(RemoteParticipant &participant, const livekit::ParticipantInfo &info, Arrival arrival);
    void removeRemote(qsizetype index);
    void indexFrom(qsizetype position);
    void diffTracks(RemoteParticipant &participant, const livekit::ParticipantInfo &info);
    void onData(const QString &label, const QByteArray &bytes);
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
    MediaParticipant asMediaParticipant(const RemoteParticipant &participant, bool isSpeaking) const;

    // Receiving video at the size it is shown (adaptive stream)
    void followShownSize(RemoteTrack &track);
    void onShownSizeChanged(const QString &sid, QSize shown);
    void pauseIfStillHidden(const QString &sid, quint64 change);
    void sendShownSizes();
    void sendTrackSettings(const QString &sid, QSize shown, bool disabled);

    LiveKitMediaRoom &m_room;
    LiveKitEngine &m_engine;
    LocalMedia *m_media;
    const MediaRoomOptions &m_options;
    QList<RemoteParticipant> m_remotes;
    // Positions in m_remotes: a busy room's every message names people.
    QHash<QString, qsizetype> m_positionBySid;
    QHash<QString, qsizetype> m_positionByIdentity;
    QSet<QString> m_padMids; // subscriber m-lines whose media has arrived
    std::shared_ptr<AudioRoutes> m_audioRoutes = std::make_shared<AudioRoutes>();
    QHash<QString, double> m_volumes;
    QHash<QString, QSize> m_shownSizesToSend; // by track sid
    QHash<QString, quint32> m_lastSequence;
    bool m_toldOfLargeMetadata = false;
};
