#include "support/LoopbackMediaHub.h"

#include "platform/mediaroom/MediaVideoTrack.h"
#include "support/LoopbackMediaRoom.h"

#include <QUrl>

namespace {

const QString kScheme = QStringLiteral("loopback");
const QString kHost = QStringLiteral("media");

} // namespace

template<typename Event> void LoopbackMediaHub::notify(const QString &roomId, const QString &except, Event event)
{
    // Rooms always join with an identity, so an empty except spares nobody.
    const Room room = m_rooms.value(roomId);
    for (const Member &member : room.members) {
        LoopbackMediaRoom *client = member.client;
        if (client && (except.isEmpty() || member.state.identity != except)) {
            client->post([client, event] { event(*client); });
        }
    }
}

QString LoopbackMediaHub::address(const QString &roomId)
{
    return kScheme + QStringLiteral("://") + kHost + QLatin1Char('/')
        + QString::fromLatin1(QUrl::toPercentEncoding(roomId));
}

std::optional<QString> LoopbackMediaHub::roomIdOf(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != kScheme || parsed.host() != kHost || parsed.port() != -1
        || !parsed.userInfo().isEmpty() || parsed.hasQuery() || parsed.hasFragment()) {
        return std::nullopt;
    }
    // One path segment, split before decoding so that an encoded "/" stays
    // part of the id.
    const QString segment = parsed.path(QUrl::FullyEncoded).mid(1);
    if (segment.isEmpty() || segment.contains(QLatin1Char('/'))) {
        return std::nullopt;
    }
    return QUrl::fromPercentEncoding(segment.toUtf8());
}

void LoopbackMediaHub::failNextConnections(int count)
{
    m_failingConnections = count;
}

QString LoopbackMediaHub::roomMetadata(const QString &roomId) const
{
    return m_rooms.value(roomId).metadata;
}

void LoopbackMediaHub::setRoomMetadata(const QString &roomId, const QString &metadata)
{
    Room &room = m_rooms[roomId];
    if (room.metadata == metadata) {
        return;
    }
    room.metadata = metadata;
    notify(roomId, {}, [metadata](MediaRoom &client) { emit client.roomMetadataChanged(metadata); });
}

QList<MediaParticipant> LoopbackMediaHub::participants(const QString &roomId) const
{
    QList<MediaParticipant> participants;
    const Room room = m_rooms.value(roomId);
    for (const Member &member : room.members) {
        participants.append(member.state);
    }
    return participants;
}

std::optional<MediaParticipant> LoopbackMediaHub::participant(const QString &roomId, const QString &identity) const
{
    const Member *found = member(roomId, identity);
    return found ? std::optional(found->state) : std::nullopt;
}

QStringList LoopbackMediaHub::activeSpeakers(const QString &roomId) const
{
    return m_rooms.value(roomId).speakers;
}

QString LoopbackMediaHub::tokenOf(const QString &roomId, const QString &identity) const
{
    const Member *found = member(roomId, identity);
    return found ? found->token : QString();
}

void LoopbackMediaHub::joinPuppet(const QString &roomId, const MediaParticipant &puppet)
{
    MediaParticipant state = puppet;
    state.tracks.clear();
    state.isSpeaking = false;
    add(roomId, Member {state, {}, {}});
    for (const MediaTrackPublication &track : puppet.tracks) {
        publishTrack(roomId, puppet.identity, track);
    }
    if (puppet.isSpeaking) {
        setSpeaking(roomId, puppet.identity, true);
    }
}

void LoopbackMediaHub::leavePuppet(const QString &roomId, const QString &identity)
{
    const Member *found = member(roomId, identity);
    if (found && !found->client) {
        remove(roomId, identity);
    }
}

void LoopbackMediaHub::setParticipantMetadata(const QString &roomId, const QString &identity, const QString &metadata)
{
    Member *found = member(roomId, identity);
    if (!found || found->state.metadata == metadata) {
        return;
    }
    found->state.metadata = metadata;
    notify(roomId, {}, [identity](MediaRoom &client) { emit client.participantMetadataChanged(identity); });
}

void LoopbackMediaHub::setSpeaking(const QString &roomId, const QString &identity, bool speaking)
{
    Member *found = member(roomId, identity);
    if (!found || found->state.isSpeaking == speaking) {
        return;
    }
    found->state.isSpeaking = speaking;
    QStringList &speakers = m_rooms[roomId].speakers;
    if (speaking) {
        speakers.append(identity);
    } else {
        speakers.removeOne(identity);
    }
    notify(roomId, {}, [speakers](MediaRoom &client) { emit client.activeSpeakersChanged(speakers); });
}

void LoopbackMediaHub::setConnectionQuality(const QString &roomId, const QString &identity,
                                            MediaConnectionQuality quality)
{
    Member *found = member(roomId, identity);
    if (!found || found->state.connectionQuality == quality) {
        return;
    }
    found->state.connectionQuality = quality;
    notify(roomId, {},
           [identity, quality](MediaRoom &client) { emit client.connectionQualityChanged(identity, quality); });
}

QString LoopbackMediaHub::publishTrack(const QString &roomId, const QString &identity, MediaTrackPublication track)
{
    Member *found = member(roomId, identity);
    if (!found) {
        return {};
    }
    track.sid = nextSid();
    track.isSubscribed = false;
    track.volume = 1.0;
    if (!track.isAudio() && !track.videoTrack) {
        track.videoTrack = new MediaVideoTrack(track.name, track.source, this);
    }
    if (track.videoTrack) {
        watchDimensions(roomId, identity, track.sid, track.videoTrack);
    }
    found->state.tracks.append(track);
    const QString sid = track.sid;
    notify(roomId, {}, [identity, sid](MediaRoom &client) { emit client.trackPublished(identity, sid); });
    // Everyone receives a new track until they unsubscribe from it.
    notify(roomId, identity, [identity, sid](MediaRoom &client) { emit client.trackSubscribed(identity, sid); });
    return sid;
}

void LoopbackMediaHub::watchDimensions(const QString &roomId, const QString &identity, const QString &sid,
                                       MediaVideoTrack *track)
{
    track->setSid(sid);
    connect(track, &MediaVideoTrack::dimensionsChanged, this, [this, roomId, identity, sid](QSize size) {
        notify(roomId, {},
               [identity, sid, size](MediaRoom &client) { emit client.trackDimensionsChanged(identity, sid, size); });
    });
}

void LoopbackMediaHub::replaceVideoTrack(const QString &roomId, const QString &identity, const QString &sid,
                                         MediaVideoTrack *track)
{
    Member *found = member(roomId, identity);
    if (!found) {
        return;
    }
    for (MediaTrackPublication &published : found->state.tracks) {
        if (published.sid == sid && published.videoTrack != track) {
            if (published.videoTrack) {
                disconnect(published.videoTrack, &MediaVideoTrack::dimensionsChanged, this, nullptr);
            }
            published.videoTrack = track;
            if (track) {
                watchDimensions(roomId, identity, sid, track);
            }
        }
    }
}

void LoopbackMediaHub::setTrackMuted(const QString &roomId, const QString &identity, const QString &sid, bool muted)
{
    Member *found = member(roomId, identity);
    if (!found) {
        return;
    }
    for (MediaTrackPublication &track : found->state.tracks) {
        if (track.sid == sid && track.isMuted != muted) {
            track.isMuted = muted;
            notify(roomId, {},
                   [identity, sid, muted](MediaRoom &client) { emit client.trackMutedChanged(identity, sid, muted); });
        }
    }
}

void LoopbackMediaHub::unpublishTrack(const QString &roomId, const QString &identity, const QString &sid)
{
    Member *found = member(roomId, identity);
    if (!found) {
        return;
    }
    const auto removed = std::find_if(found->state.tracks.cbegin(), found->state.tracks.cend(),
                                      [&sid](const MediaTrackPublication &track) { return track.sid == sid; });
    if (removed == found->state.tracks.cend()) {
        return;
    }
    if (removed->videoTrack) {
        disconnect(removed->videoTrack, &MediaVideoTrack::dimensionsChanged, this, nullptr);
    }
    if (removed->videoTrack && removed->videoTrack->parent() == this) {
        removed->videoTrack->deleteLater();
    }
    found->state.tracks.erase(removed);
    notify(roomId, {}, [identity, sid](MediaRoom &client) { emit client.trackUnpublished(identity, sid); });
}

void LoopbackMediaHub::sendData(const QString &roomId, const MediaDataMessage &message)
{
    notify(roomId, message.senderIdentity, [message](MediaRoom &client) { emit client.dataReceived(message); });
}

void LoopbackMediaHub::dropConnection(const QString &roomId, const QString &identity)
{
    const Member *found = member(roomId, identity);
    if (found && found->client && found->client->connectionState() == MediaConnectionState::connected) {
        found->client->setState(MediaConnectionState::reconnecting);
    }
}

void LoopbackMediaHub::restoreConnection(const QString &roomId, const QString &identity)
{
    const Member *found = member(roomId, identity);
    if (found && found->client && found->client->connectionState() == MediaConnectionState::reconnecting) {
        found->client->setState(MediaConnectionState::connected);
    }
}

void LoopbackMediaHub::disconnectParticipant(const QString &roomId, const QString &identity, MediaDisconnectCause cause,
                                             ReportOrder order)
{
    const Member *found = member(roomId, identity);
    if (!found) {
        return;
    }
    const QPointer<LoopbackMediaRoom> client = found->client;
    remove(roomId, identity);
    if (client) {
        client->endedByServer(cause, order == ReportOrder::causeFirst);
    }
}

bool LoopbackMediaHub::refusesConnection()
{
    if (m_failingConnections == 0) {
        return false;
    }
    --m_failingConnections;
    return true;
}

void LoopbackMediaHub::admit(LoopbackMediaRoom *client, const QString &roomId, MediaParticipant state,
                             const QString &token)
{
    state.joinedAt = nextJoinTime();
    add(roomId, Member {std::move(state), token, client});
}

void LoopbackMediaHub::release(const QString &roomId, const QString &identity)
{
    remove(roomId, identity);
}

LoopbackMediaHub::Member *LoopbackMediaHub::member(const QString &roomId, const QString &identity)
{
    return const_cast<Member *>(std::as_const(*this).member(roomId, identity));
}

const LoopbackMediaHub::Member *LoopbackMediaHub::member(const QString &roomId, const QString &identity) const
{
    const auto room = m_rooms.constFind(roomId);
    if (room == m_rooms.cend()) {
        return nullptr;
    }
    for (const Member &member : room->members) {
        if (member.state.identity == identity) {
            return &member;
        }
    }
    return nullptr;
}

void LoopbackMediaHub::add(const QString &roomId, Member member)
{
    // Identities are unique in a call: the newer connection wins.
    const QString identity = member.state.identity;
    if (!identity.isEmpty() && this->member(roomId, identity)) {
        disconnectParticipant(roomId, identity, MediaDisconnectCause::duplicateIdentity);
    }
    m_rooms[roomId].members.append(std::move(member));
    // A member of the hub receives data as soon as it is there.
    notify(roomId, identity, [identity](MediaRoom &client) {
        emit client.participantConnected(identity);
        emit client.participantActive(identity);
    });
}

void LoopbackMediaHub::remove(const QString &roomId, const QString &identity)
{
    Room &room = m_rooms[roomId];
    const auto found = std::find_if(room.members.begin(), room.members.end(),
                                    [&identity](const Member &member) { return member.state.identity == identity; });
    if (found == room.members.end()) {
        return;
    }
    for (const MediaTrackPublication &track : found->state.tracks) {
        if (track.videoTrack) {
            disconnect(track.videoTrack, &MediaVideoTrack::dimensionsChanged, this, nullptr);
        }
        if (track.videoTrack && track.videoTrack->parent() == this) {
            track.videoTrack->deleteLater();
        }
    }
    room.members.erase(found);
    notify(roomId, {}, [identity](MediaRoom &client) { emit client.participantDisconnected(identity); });
    if (room.speakers.removeOne(identity)) {
        const QStringList speakers = room.speakers;
        notify(roomId, {}, [speakers](MediaRoom &client) { emit client.activeSpeakersChanged(speakers); });
    }
}

QString LoopbackMediaHub::nextSid()
{
    // Zero-padded, so that sids sort in the order they were given.
    return QStringLiteral("TR_%1").arg(++m_lastSid, 6, 10, QLatin1Char('0'));
}

QDateTime LoopbackMediaHub::nextJoinTime()
{
    // Strictly increasing, so that join order decides every ordering by join
    // time even within one millisecond.
    QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_lastJoin.isValid() && now <= m_lastJoin) {
        now = m_lastJoin.addMSecs(1);
    }
    m_lastJoin = now;
    return now;
}
