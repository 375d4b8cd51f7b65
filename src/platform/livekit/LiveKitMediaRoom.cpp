#include "platform/livekit/LiveKitMediaRoom.h"

#include "foundation/Log.h"
#include "platform/livekit/LiveKitProtocol.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QCoreApplication>

namespace {

using LiveKitProtocol::text;

} // namespace

LiveKitMediaRoom::LiveKitMediaRoom(LocalMedia *media, MediaRoomOptions options, QObject *parent)
    : MediaRoom(parent)
    , m_media(media)
    , m_options(std::move(options))
    , m_engine(*this,
               {.toReceive = [this] { return m_remotes.isMediaDue(); },
                .toSend = [this] { return m_local.isSendingMedia(); }})
    , m_local(*this, m_engine, media, m_options)
    , m_remotes(*this, m_engine, media, m_options)
{
    connect(&m_engine, &LiveKitEngine::joined, this, &LiveKitMediaRoom::applyJoin);
    connect(&m_engine, &LiveKitEngine::messageReceived, this, &LiveKitMediaRoom::onSignal);
    connect(&m_engine, &LiveKitEngine::transportBuilt, &m_local, &LiveKitLocalParticipant::onTransportBuilt);
    connect(&m_engine, &LiveKitEngine::transportBuilt, &m_remotes, &LiveKitRemoteParticipants::onTransportBuilt);
    connect(&m_engine, &LiveKitEngine::subscriberOffered, &m_remotes, &LiveKitRemoteParticipants::onSubscriberOffered);
    connect(&m_engine, &LiveKitEngine::transportClosed, &m_local, &LiveKitLocalParticipant::onTransportClosed);
    connect(&m_engine, &LiveKitEngine::transportClosed, &m_remotes, &LiveKitRemoteParticipants::onTransportClosed);
    connect(&m_engine, &LiveKitEngine::resumed, this, &LiveKitMediaRoom::sendSyncState);
    connect(&m_engine, &LiveKitEngine::rejoined, &m_local, &LiveKitLocalParticipant::republish);
    connect(&m_engine, &LiveKitEngine::ended, this, &LiveKitMediaRoom::endCall);
}

LiveKitMediaRoom::~LiveKitMediaRoom()
{
    nextSession();
    m_engine.leave();
    m_engine.end();
    releaseMedia();
}

void LiveKitMediaRoom::requireCall() const
{
    if (!isInCall()) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("Not in a call"));
    }
}

QCoro::Task<> LiveKitMediaRoom::connectToRoom(QString url, QString token)
{
    if (connectionState() != MediaConnectionState::disconnected) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("Already in a call"));
    }
    const std::optional<QUrl> signalling
        = LiveKitProtocol::signallingUrl(url, QCoreApplication::applicationVersion(), m_options.adaptiveStream);
    if (!signalling) {
        throw MediaRoomError(
            MediaRoomError::Kind::invalid,
            QStringLiteral("No media server at \"%1\": only https, or http to this computer, is used").arg(url));
    }
    if (token.isEmpty()) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("No access token to join \"%1\"").arg(url));
    }
    QCoro::Task<> joining = m_engine.join(*signalling, token);
    co_await std::move(joining);
}

QCoro::Task<> LiveKitMediaRoom::disconnectFromRoom()
{
    if (connectionState() == MediaConnectionState::disconnected) {
        co_return;
    }
    m_engine.leave();
    endCall(std::nullopt);
}

void LiveKitMediaRoom::endCall(std::optional<MediaDisconnectCause> cause)
{
    m_engine.end();
    releaseMedia();
    m_local.clear();
    m_remotes.clear();
    m_speakerLevels.clear();
    m_reportedSpeakers.clear();
    m_roomMetadata.clear();
    nextSession();
    // The server's cause goes first: told of the Disconnected state alone,
    // an observer would take the end for a lost connection and join again.
    if (cause) {
        post([this, cause] { emit disconnected(cause); });
    }
    setState(MediaConnectionState::disconnected);
    if (!cause) {
        post([this] { emit disconnected(std::nullopt); });
    }
}

void LiveKitMediaRoom::releaseMedia()
{
    m_local.releaseMedia();
    m_remotes.stopMedia();
}

void LiveKitMediaRoom::applyJoin(const livekit::JoinResponse &join)
{
    const QString metadata = text(join.room().metadata());
    if (metadata != m_roomMetadata && connectionState() == MediaConnectionState::reconnecting) {
        post([this, metadata] { emit roomMetadataChanged(metadata); });
    }
    m_roomMetadata = metadata;
    m_local.applyJoin(join.participant());
    m_remotes.applyJoin(join.other_participants());
}

// What the server says about the call, to the part it concerns; what the
// engine itself needs (descriptions, candidates, a leave) it keeps.
void LiveKitMediaRoom::onSignal(const livekit::SignalResponse &response)
{
    switch (response.message_case()) {
    case livekit::SignalResponse::kUpdate:
        for (const livekit::ParticipantInfo &info : response.update().participants()) {
            applyInfo(info);
        }
        break;
    case livekit::SignalResponse::kTrackPublished: m_local.onTrackPublished(response.track_published()); break;
    case livekit::SignalResponse::kTrackUnpublished:
        m_local.onTrackUnpublished(text(response.track_unpublished().track_sid()));
        break;
    case livekit::SignalResponse::kMute:
        m_local.onServerMute(text(response.mute().sid()), response.mute().muted());
        break;
    case livekit::SignalResponse::kSubscribedQualityUpdate:
        m_local.onSubscribedQualities(response.subscribed_quality_update());
        break;
    case livekit::SignalResponse::kSpeakersChanged: onSpeakers(response.speakers_changed()); break;
    case livekit::SignalResponse::kConnectionQuality: onConnectionQuality(response.connection_quality()); break;
    case livekit::SignalResponse::kRoomUpdate: {
        const QString metadata = text(response.room_update().room().metadata());
        if (metadata != m_roomMetadata) {
            m_roomMetadata = metadata;
            post([this, metadata] { emit roomMetadataChanged(metadata); });
        }
        break;
    }
    case livekit::SignalResponse::kSubscriptionResponse:
        Log::write(Log::Category::call,
                   QStringLiteral("media room: the server could not subscribe track %1")
                       .arg(text(response.subscription_response().track_sid()).left(64)));
        break;
    default: break;
    }
}

void LiveKitMediaRoom::applyInfo(const livekit::ParticipantInfo &info)
{
    const QString sid = text(info.sid());
    if (!sid.isEmpty() && sid == m_engine.participantSid()) {
        m_local.applyInfo(info);
    } else {
        m_remotes.applyInfo(info, LiveKitRemoteParticipants::Arrival::news);
    }
}

void LiveKitMediaRoom::onConnectionQuality(const livekit::ConnectionQualityUpdate &update)
{
    for (const livekit::ConnectionQualityInfo &info : update.updates()) {
        const QString sid = text(info.participant_sid());
        const MediaConnectionQuality quality = LiveKitProtocol::qualityOf(info.quality());
        std::optional<QString> identity;
        if (sid == m_engine.participantSid()) {
            if (m_local.setQuality(quality)) {
                identity = m_local.identity();
            }
        } else {
            identity = m_remotes.setQuality(sid, quality);
        }
        if (identity) {
            post([this, identity = *identity, quality] { emit connectionQualityChanged(identity, quality); });
        }
    }
}

void LiveKitMediaRoom::onSpeakers(const livekit::SpeakersChanged &speakers)
{
    // Whoever left meanwhile speaks no more.
    m_speakerLevels.removeIf([this](const auto &level) {
        return level.key() != m_engine.participantSid() && !m_remotes.contains(level.key());
    });
    for (const livekit::SpeakerInfo &speaker : speakers.speakers()) {
        const QString sid = text(speaker.sid());
        if (!speaker.active()) {
            m_speakerLevels.remove(sid);
        } else if (sid == m_engine.participantSid() || m_remotes.contains(sid)) {
            m_speakerLevels.insert(sid, speaker.level());
        }
    }
    reportSpeakersOnce();
}

// A server may send speakers many times a second, and a hostile one without
// end: observers hear once a turn of the speakers the last message left.
void LiveKitMediaRoom::reportSpeakersOnce()
{
    if (m_speakersReportSession == currentSession()) {
        return;
    }
    m_speakersReportSession = currentSession();
    post([this] {
        m_speakersReportSession = 0;
        const QStringList speakers = activeSpeakers();
        if (speakers != m_reportedSpeakers) {
            m_reportedSpeakers = speakers;
            emit activeSpeakersChanged(speakers);
        }
    });
}

// What the server needs to take the session up where it was: the
// connections' last descriptions, what we receive and what we publish.
void LiveKitMediaRoom::sendSyncState()
{
    livekit::SignalRequest request;
    livekit::SyncState &state = *request.mutable_sync_state();
    m_engine.describeConnections(state);
    m_remotes.describeSubscriptions(state);
    m_local.describePublished(state);
    m_engine.send(request);
}

QString LiveKitMediaRoom::identityOfSid(const QString &sid) const
{
    return sid == m_engine.participantSid() ? m_local.identity() : m_remotes.identityOfSid(sid);
}

QStringList LiveKitMediaRoom::activeSpeakers() const
{
    QStringList identities;
    if (!knowsParticipants()) {
        return identities;
    }
    for (const QString &sid : LiveKitProtocol::speakersByLevel(m_speakerLevels)) {
        if (const QString identity = identityOfSid(sid); !identity.isEmpty()) {
            identities << identity;
        }
    }
    return identities;
}

std::optional<MediaParticipant> LiveKitMediaRoom::localParticipant() const
{
    if (!knowsParticipants()) {
        return std::nullopt;
    }
    MediaParticipant own = m_local.asMediaParticipant();
    own.isSpeaking = m_speakerLevels.contains(m_engine.participantSid());
    return own;
}

QList<MediaParticipant> LiveKitMediaRoom::remoteParticipants() const
{
    if (!knowsParticipants()) {
        return {};
    }
    return m_remotes.asMediaParticipants(m_speakerLevels);
}

QList<DeviceOption> LiveKitMediaRoom::audioInputDevices() const
{
    return m_media->audioInputDevices();
}

QList<DeviceOption> LiveKitMediaRoom::audioOutputDevices() const
{
    return m_media->audioOutputDevices();
}

void LiveKitMediaRoom::setAudioInputDevice(const QString &id)
{
    m_audioInput = id;
    m_media->setAudioInputDevice(id);
}

void LiveKitMediaRoom::setAudioOutputDevice(const QString &id)
{
    m_audioOutput = id;
    m_media->setAudioOutputDevice(id);
}
