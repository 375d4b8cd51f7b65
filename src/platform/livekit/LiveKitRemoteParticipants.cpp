/*
 * Keeps the list of everyone else in the call with the tracks they publish, and turns the server's
 * records, offers and media into changes of that list and signals of the room. A participant
 * record is compared with what is held, and only the differences are announced, through the room's
 * post. Media is known by its mid, the name of its m-line, which a subscriber offer ties to a
 * track sid. Receiving starts in onTrackAdded once a track is wanted, has its mid and its pad has
 * come, and ends in stopReceiving. Closing the transport forgets mids and pads but keeps the
 * participants and what is wanted of them, so the next offer can start the same tracks again.
 */
#include "platform/livekit/LiveKitRemoteParticipants.h"

#include "foundation/Graphemes.h"
#include "foundation/Log.h"
#include "platform/livekit/LiveKitEngine.h"
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/livekit/WebRtcPeer.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QMutexLocker>
#include <QTimer>

namespace {

// Bounds on what the server can make the room hold.
constexpr qsizetype kMostParticipants = 500;
// Data tracks do not count towards this bound; diffTracks skips them before counting.
constexpr int kMostTracksPerParticipant = 16;
// A name is shown on one row or beside a bubble, where more is never read,
// while all of it would be kept and laid out in every view.
constexpr qsizetype kLongestName = 64;
// The most a LiveKit server lets a participant's metadata hold; cut short,
// such a record would no longer decode.
constexpr qsizetype kLargestMetadataBytes = 64'000;
// A window being resized changes the shown size many times a second; the
// server hears the size it settled on, after as long as LiveKit's SDKs wait.
constexpr auto kSettle = std::chrono::milliseconds(100);
// A view that is hidden for a moment (a bubble that flickers while the
// panel rearranges) must not stop the picture; one gone for longer does.
constexpr auto kHiddenBeforePause = std::chrono::milliseconds(600);

using LiveKitProtocol::text;

} // namespace

LiveKitRemoteParticipants::LiveKitRemoteParticipants(LiveKitMediaRoom &room, LiveKitEngine &engine, LocalMedia *media,
                                                     const MediaRoomOptions &options)
    : m_room(room)
    , m_engine(engine)
    , m_media(media)
    , m_options(options)
{
}

// Takes the list as complete: whoever is missing from it is removed before the rest are added or
// updated. Presence goes by identity, so someone who came back under a new sid passes this step
// and is replaced in applyInfo.
void LiveKitRemoteParticipants::applyJoin(const google::protobuf::RepeatedPtrField<livekit::ParticipantInfo> &others)
{
    QSet<QString> present;
    for (const livekit::ParticipantInfo &info : others) {
        present.insert(text(info.identity()));
    }
    // Runs from the end because a removal moves the later entries down; the positions still to
    // visit stay right.
    for (qsizetype index = m_remotes.size() - 1; index >= 0; --index) {
        if (!present.contains(m_remotes[index].identity)) {
            removeRemote(index);
        }
    }
    for (const livekit::ParticipantInfo &info : others) {
        applyInfo(info, Arrival::earlier);
    }
}

// Adds, removes or updates one participant from a server record. The sid decides whether the
// participant is known, and the version whether the record is newer than what is held.
void LiveKitRemoteParticipants::applyInfo(const livekit::ParticipantInfo &info, Arrival arrival)
{
    const QString sid = text(info.sid());
    if (sid.isEmpty()) {
        return;
    }
    const bool hasLeft = info.state() == livekit::ParticipantInfo::DISCONNECTED;
    RemoteParticipant *const found = remoteBySid(sid);
    if (!found) {
        // Someone who left without ever being held here must not be added by their own farewell.
        if (hasLeft) {
            return;
        }
        // The same person joining again comes under a new sid.
        const auto earlier = m_positionByIdentity.constFind(text(info.identity()));
        if (earlier != m_positionByIdentity.cend()) {
            // The old entry has to go before the new one is added, since both would use the same
            // key in m_positionByIdentity. Listeners hear of the disconnection first, then of the
            // connection.
            removeRemote(*earlier);
        }
        // Someone turned away at the bound is not remembered, so a later record of theirs tries
        // again and succeeds once a place is free.
        if (m_remotes.size() < kMostParticipants) {
            addRemote(info, arrival);
        }
        return;
    }
    if (hasLeft) {
        removeRemote(m_positionBySid.value(sid));
        return;
    }
    // A late record must not undo a newer one: with version 7 held, 6 is dropped while 7 and 8 are
    // applied. Version 0 counts as unnumbered and is applied whatever is held.
    if (info.version() != 0 && info.version() < found->version) {
        return;
    }
    found->version = info.version();
    noteActive(*found, info, arrival);
    const QString name = nameOf(info);
    const QString metadata = metadataOf(info);
    if (name != found->name || metadata != found->metadata) {
        found->name = name;
        found->metadata = metadata;
        // One signal covers both a new name and new metadata. The identity is captured as a copy,
        // so the call does not depend on this entry still being in the list.
        m_room.post([&room = m_room, identity = found->identity] { emit room.participantMetadataChanged(identity); });
    }
    diffTracks(*found, info);
}

// Stores and indexes the participant before anything is posted about them, and posts the
// connection ahead of their activity and tracks, so listeners meet the person before their
// details.
void LiveKitRemoteParticipants::addRemote(const livekit::ParticipantInfo &info, Arrival arrival)
{
    RemoteParticipant participant;
    participant.sid = text(info.sid());
    participant.identity = text(info.identity());
    participant.name = nameOf(info);
    participant.metadata = metadataOf(info);
    participant.joinedAt = LiveKitProtocol::joinedAt(info);
    participant.version = info.version();
    m_remotes.append(participant);
    indexFrom(m_remotes.size() - 1);
    m_room.post([&room = m_room, identity = participant.identity] { emit room.participantConnected(identity); });
    // From here on the entry in the list is used, not the local one: append stored a copy, and
    // changes to the local would be lost.
    noteActive(m_remotes.last(), info, arrival);
    diffTracks(m_remotes.last(), info);
}

// The shortened name is also the one compared in applyInfo, so a change beyond the cut is not
// announced.
QString LiveKitRemoteParticipants::nameOf(const livekit::ParticipantInfo &info)
{
    return leadingGraphemes(text(info.name()), kLongestName);
}

// Metadata larger than a server allows is no record of anyone's: it is taken
// as none.
QString LiveKitRemoteParticipants::metadataOf(const livekit::ParticipantInfo &info)
{
    // The size is that of the raw bytes, measured before any conversion: 64,000 bytes are still
    // accepted, 64,001 give an empty string.
    if (qsizetype(info.metadata().size()) <= kLargestMetadataBytes) {
        return text(info.metadata());
    }
    // Told once for the life of this object, as every further record of such a participant would
    // otherwise write the line again.
    if (!m_toldOfLargeMetadata) {
        m_toldOfLargeMetadata = true;
        Log::write(
            Log::Category::call,
            QStringLiteral("media room: metadata of %1 bytes from a participant ignored").arg(info.metadata().size()));
    }
    return QString();
}

// The server calls a participant active once its connections are up, so that
// data sent to it from then on arrives. Those in the room before this
// computer are not news to anyone here.
void LiveKitRemoteParticipants::noteActive(RemoteParticipant &participant, const livekit::ParticipantInfo &info,
                                           Arrival arrival)
{
    // Nothing sets isActive back, so an entry is announced as active at most once; a person who
    // rejoins gets a new entry and may be announced again.
    if (participant.isActive || info.state() != livekit::ParticipantInfo::ACTIVE) {
        return;
    }
    // Set for earlier arrivals too, so that their next record, which comes as news, does not
    // announce them after all.
    participant.isActive = true;
    if (arrival == Arrival::news) {
        m_room.post([&room = m_room, identity = participant.identity] { emit room.participantActive(identity); });
    }
}

// Drops the participant from the list and both indexes, then ends their media. Their tracks get no
// trackUnpublished of their own; the disconnection stands for them. The index must be a valid
// position.
void LiveKitRemoteParticipants::removeRemote(qsizetype index)
{
    RemoteParticipant participant = m_remotes.takeAt(index);
    m_positionBySid.remove(participant.sid);
    m_positionByIdentity.remove(participant.identity);
    // With three entries and the one at 1 removed, the last moves from 2 to 1 and is indexed anew,
    // while the one at 0 keeps its place.
    indexFrom(index);
    for (RemoteTrack &track : participant.tracks) {
        // Without this the audio would stay registered with the local media and its route would
        // remain.
        stopReceiving(track);
    }
    m_lastSequence.remove(participant.sid);
    m_room.post([&room = m_room, identity = participant.identity] { emit room.participantDisconnected(identity); });
}

// Those after a change of the list moved; those before it did not.
void LiveKitRemoteParticipants::indexFrom(qsizetype position)
{
    for (; position < m_remotes.size(); ++position) {
        m_positionBySid.insert(m_remotes[position].sid, position);
        m_positionByIdentity.insert(m_remotes[position].identity, position);
    }
}

// Treats the record's tracks as the full list: unknown ones are added, missing ones removed. Of a
// track already held only the mute state is updated; its name and source stay as first seen.
void LiveKitRemoteParticipants::diffTracks(RemoteParticipant &participant, const livekit::ParticipantInfo &info)
{
    const QString identity = participant.identity;
    QSet<QString> present;
    int count = 0;
    for (const livekit::TrackInfo &published : info.tracks()) {
        // The count rises for audio and video only, as the data check comes first. A seventeenth
        // such track is skipped and not marked present, so if it was held before, the loop below
        // removes it.
        if (published.type() == livekit::DATA || ++count > kMostTracksPerParticipant) {
            continue;
        }
        const QString sid = text(published.sid());
        present.insert(sid);
        const auto held = std::find_if(participant.tracks.begin(), participant.tracks.end(),
                                       [&sid](const RemoteTrack &track) { return track.sid == sid; });
        if (held == participant.tracks.end()) {
            RemoteTrack track;
            track.sid = sid;
            track.name = text(published.name());
            track.isVideo = published.type() == livekit::VIDEO;
            track.source = LiveKitProtocol::sourceOf(published.source(), published.type());
            track.isMuted = published.muted();
            participant.tracks.append(track);
            m_room.post([&room = m_room, identity, sid] { emit room.trackPublished(identity, sid); });
        } else if (held->isMuted != published.muted()) {
            held->isMuted = published.muted();
            m_room.post([&room = m_room, identity, sid, muted = held->isMuted] {
                emit room.trackMutedChanged(identity, sid, muted);
            });
        }
    }
    for (qsizetype index = participant.tracks.size() - 1; index >= 0; --index) {
        if (!present.contains(participant.tracks[index].sid)) {
            RemoteTrack track = participant.tracks.takeAt(index);
            // Works on the copy just taken out, whose mid and sid are still needed to find the
            // audio route.
            stopReceiving(track);
            m_room.post([&room = m_room, identity, sid = track.sid] { emit room.trackUnpublished(identity, sid); });
        }
    }
}

// Passes a data message on unless it is a repeat of reliable data already delivered. Both peer
// connections lead here, so one record of sequences serves both.
void LiveKitRemoteParticipants::onData(const QString &label, const QByteArray &bytes)
{
    const std::optional<LiveKitProtocol::ReceivedData> data = LiveKitProtocol::receivedData(label, bytes);
    if (!data) {
        return;
    }
    // Reliable messages of one sender must rise in number: after 5, another 5 or a 4 is dropped
    // and 6 goes through. Lossy messages, those numbered 0 and those without a sender sid are not
    // checked.
    if (data->message.reliable && data->sequence != 0 && !data->senderSid.isEmpty()) {
        const auto last = m_lastSequence.constFind(data->senderSid);
        if (last != m_lastSequence.cend() && data->sequence <= *last) {
            return;
        }
        // Only senders in the list are remembered, since removeRemote is what clears an entry; one
        // for an unknown sid would stay until everything is cleared.
        if (remoteBySid(data->senderSid)) {
            m_lastSequence.insert(data->senderSid, data->sequence);
        }
    }
    m_room.post([&room = m_room, message = data->message] { emit room.dataReceived(message); });
}

// Has to run for each new pair of peers, once the engine has both, because the connections and the
// audio callback belong to the peer objects.
void LiveKitRemoteParticipants::onTransportBuilt()
{
    WebRtcPeer *subscriber = m_engine.subscriber();
    connect(subscriber, &WebRtcPeer::trackAdded, this, &LiveKitRemoteParticipants::onTrackAdded);
    // The callback captures the shared routes and the media but not this object: m_remotes has no
    // lock, so audio finds its track through the mutex-guarded table alone.
    subscriber->receiveAudioWith(
        [media = m_media, routes = m_audioRoutes](const QString &mid, const QByteArray &pcm,
                                                  std::optional<std::chrono::nanoseconds> dueIn) {
            QMutexLocker lock(&routes->mutex);
            const QString sid = routes->sidByMid.value(mid);
            // Released before the audio is handed over, so that a change of routes does not wait
            // for the push to finish.
            lock.unlock();
            // No sid means no route for this mid, as with a track that is not wanted; its audio is
            // dropped.
            if (!sid.isEmpty()) {
                media->pushRemoteAudio(sid, pcm, dueIn);
            }
        });
    connect(subscriber, &WebRtcPeer::videoReceived, this, &LiveKitRemoteParticipants::onVideoReceived);
    for (WebRtcPeer *peer : {subscriber, m_engine.publisher()}) {
        connect(peer, &WebRtcPeer::dataReceived, this, &LiveKitRemoteParticipants::onData);
    }
}

// Ties the tracks to the m-lines of a new offer, then brings the audio routes in line, then starts
// wanted tracks whose pad is already there. The later steps read the mids set by the first.
void LiveKitRemoteParticipants::onSubscriberOffered(const QHash<QString, LiveKitProtocol::RemoteTrackLine> &tracksByMid)
{
    for (RemoteParticipant &participant : m_remotes) {
        for (RemoteTrack &track : participant.tracks) {
            // Cleared first, so a track the offer no longer carries does not keep a mid that may
            // now belong to another.
            track.mid.clear();
            for (auto line = tracksByMid.cbegin(); line != tracksByMid.cend(); ++line) {
                if (line->trackSid == track.sid) {
                    track.mid = line.key();
                }
            }
        }
    }
    // The table still holds the routes of the previous offer; left alone, a mid given to another
    // track would play under the old sid.
    rerouteAudio();
    // A reused m-line brings no new pad: its media is already flowing.
    for (RemoteParticipant &participant : m_remotes) {
        for (RemoteTrack &track : participant.tracks) {
            if (track.isWanted && !track.isReceiving && m_padMids.contains(track.mid)) {
                onTrackAdded(track.mid, track.isVideo);
            }
        }
    }
}

void LiveKitRemoteParticipants::onTransportClosed()
{
    m_padMids.clear();
    for (RemoteParticipant &participant : m_remotes) {
        for (RemoteTrack &track : participant.tracks) {
            // Comes before the mid is cleared, because unrouteAudio looks the route up by it.
            stopReceiving(track);
            track.mid.clear();
        }
    }
}

// Ends receiving but leaves mids, pads and wishes as they are, unlike onTransportClosed.
void LiveKitRemoteParticipants::stopMedia()
{
    for (RemoteParticipant &participant : m_remotes) {
        for (RemoteTrack &track : participant.tracks) {
            stopReceiving(track);
        }
    }
}

// Only forgets: it stops no track and announces no departure, so receiving has to have ended
// before this is called.
void LiveKitRemoteParticipants::clear()
{
    m_remotes.clear();
    m_positionBySid.clear();
    m_positionByIdentity.clear();
    m_lastSequence.clear();
    m_volumes.clear();
}

// Starts a wanted track whose media is there. It is called when a pad appears, when an offer
// reuses an m-line, and when a track is subscribed to after its pad came, so it must bear being
// called twice for one mid.
void LiveKitRemoteParticipants::onTrackAdded(const QString &mid, bool isVideo)
{
    // Noted even when nothing here wants the media yet: setSubscribed and onSubscriberOffered look
    // here later, as the pad is not announced a second time.
    m_padMids.insert(mid);
    RemoteParticipant *owner = nullptr;
    RemoteTrack *track = remoteTrackByMid(mid, &owner);
    if (!track || !track->isWanted || track->isVideo != isVideo) {
        Log::write(Log::Category::call,
                   QStringLiteral("media room: what arrives on %1 is for no track wanted here%2")
                       .arg(mid, track ? QString() : QStringLiteral(" (none known yet)")));
        return;
    }
    if (!track->isReceiving) {
        track->isReceiving = true;
        if (isVideo) {
            track->video = new MediaVideoTrack(track->name, track->source, this);
            track->video->setSid(track->sid);
            // The identity and sid are captured instead of the track pointer, since entries move
            // whenever the lists change.
            connect(track->video, &MediaVideoTrack::dimensionsChanged, this,
                    [this, identity = owner->identity, sid = track->sid](QSize size) {
                        m_room.post([&room = m_room, identity, sid, size] {
                            emit room.trackDimensionsChanged(identity, sid, size);
                        });
                    });
            // Connected before trackSubscribed is posted, so the first size a view reports is not
            // missed.
            followShownSize(*track);
        } else {
            m_media->addRemoteAudio(track->sid);
            // A volume set before the track was received was only stored; it takes effect here,
            // with 1.0 for a track nobody adjusted.
            m_media->setRemoteVolume(track->sid, m_volumes.value(track->sid, 1.0));
            // Last on purpose: once the route exists the callback pushes audio for this sid, which
            // the media must have been told of by then.
            routeAudio(*track);
        }
        m_room.post([&room = m_room, identity = owner->identity, sid = track->sid] {
            emit room.trackSubscribed(identity, sid);
        });
    }
}

void LiveKitRemoteParticipants::routeAudio(const RemoteTrack &track)
{
    QMutexLocker lock(&m_audioRoutes->mutex);
    m_audioRoutes->sidByMid.insert(track.mid, track.sid);
}

void LiveKitRemoteParticipants::unrouteAudio(const RemoteTrack &track)
{
    QMutexLocker lock(&m_audioRoutes->mutex);
    // Removes the route only while it still leads to this track; a mid that has passed to another
    // track keeps its new route.
    if (m_audioRoutes->sidByMid.value(track.mid) == track.sid) {
        m_audioRoutes->sidByMid.remove(track.mid);
    }
}

// Builds the whole table first and takes the lock only to swap it in, so the audio callback never
// waits for the walk over all tracks.
void LiveKitRemoteParticipants::rerouteAudio()
{
    QHash<QString, QString> sidByMid;
    for (const RemoteParticipant &participant : std::as_const(m_remotes)) {
        for (const RemoteTrack &track : participant.tracks) {
            if (track.isReceiving && !track.isVideo && !track.mid.isEmpty()) {
                sidByMid.insert(track.mid, track.sid);
            }
        }
    }
    QMutexLocker lock(&m_audioRoutes->mutex);
    m_audioRoutes->sidByMid = std::move(sidByMid);
}

void LiveKitRemoteParticipants::onVideoReceived(const QString &mid, const QImage &frame)
{
    // Frames may still come for a track that was just stopped or is not wanted; they are dropped
    // here.
    if (RemoteTrack *track = remoteTrackByMid(mid); track && track->isReceiving && track->video) {
        track->video->pushFrame(frame);
    }
}

// Undoes what onTrackAdded set up and does nothing on a second call. It leaves isWanted and the
// mid alone, so whether the track may start again is for the caller to settle.
void LiveKitRemoteParticipants::stopReceiving(RemoteTrack &track)
{
    if (!track.isReceiving) {
        return;
    }
    track.isReceiving = false;
    // A subscription that ends ends its pause at the server too, and a
    // pause still waiting is for a view of the picture that went.
    track.isPaused = false;
    // Forgotten so that a new subscription sends its size even if it equals the last one sent.
    track.sentSize = {};
    // Makes a pause timer still running find a different number and give up.
    ++track.shownChanges;
    if (track.video) {
        // Deleted only once control is back in the event loop, so a signal of the track that is
        // being handled can finish.
        track.video->deleteLater();
        track.video = nullptr;
    } else if (!track.isVideo) {
        // The route goes before the media's entry, the reverse of the order in onTrackAdded, so no
        // audio is pushed for a sid already removed.
        unrouteAudio(track);
        m_media->removeRemoteAudio(track.sid);
    }
}

// Records the wish, tells the server and adjusts what is received here. An unknown sid throws, and
// asking for what is already wanted sends nothing. The sid is taken by value because a coroutine
// keeps only a reference to a reference parameter.
QCoro::Task<> LiveKitRemoteParticipants::setSubscribed(QString sid, bool subscribed)
{
    m_room.requireCall();
    RemoteParticipant *owner = nullptr;
    RemoteTrack *track = remoteTrack(sid, &owner);
    if (!track) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("No remote track %1").arg(sid));
    }
    if (track->isWanted == subscribed) {
        co_return;
    }
    // Set before onTrackAdded is called below, which refuses a track that is not wanted.
    track->isWanted = subscribed;
    livekit::SignalRequest request;
    livekit::UpdateSubscription *update = request.mutable_subscription();
    update->add_track_sids(sid.toStdString());
    update->set_subscribe(subscribed);
    livekit::ParticipantTracks *tracks = update->add_participant_tracks();
    tracks->set_participant_sid(owner->sid.toStdString());
    tracks->add_track_sids(sid.toStdString());
    m_engine.send(request);
    if (!subscribed) {
        // Stops at once without waiting for the server; what still arrives finds no receiving
        // track.
        stopReceiving(*track);
    } else if (m_padMids.contains(track->mid)) {
        onTrackAdded(track->mid, track->isVideo);
    }
}

void LiveKitRemoteParticipants::setVolume(const QString &sid, double volume)
{
    RemoteTrack *track = remoteTrack(sid);
    if (!track) {
        return;
    }
    // Negative values become 0, so -0.5 mutes; there is no upper limit here, and 2.0 is passed on
    // as it is.
    volume = std::max(0.0, volume);
    m_volumes.insert(sid, volume);
    if (track->isReceiving && !track->isVideo) {
        m_media->setRemoteVolume(sid, volume);
    }
}

// Media is due while someone's track we receive is neither muted nor
// paused: its packets and the server's reports on it then keep arriving.
bool LiveKitRemoteParticipants::isMediaDue() const
{
    for (const RemoteParticipant &participant : m_remotes) {
        for (const RemoteTrack &track : participant.tracks) {
            if (track.isReceiving && !track.isMuted && !track.isPaused) {
                return true;
            }
        }
    }
    return false;
}

// Lists wanted tracks and paused ones separately. A paused track is in both lists, so it stays
// subscribed while its picture is held back.
void LiveKitRemoteParticipants::describeSubscriptions(livekit::SyncState &state) const
{
    state.mutable_subscription()->set_subscribe(true);
    for (const RemoteParticipant &participant : m_remotes) {
        for (const RemoteTrack &track : participant.tracks) {
            if (track.isWanted) {
                state.mutable_subscription()->add_track_sids(track.sid.toStdString());
            }
            if (track.isPaused) {
                state.add_track_sids_disabled(track.sid.toStdString());
            }
        }
    }
}

// Receiving each remote video at the size it is shown: with adaptive stream
// the server is told how large the views draw a video, and to stop sending
// one that no view shows.
// A video no view has shown yet is received in full: its view may come only
// after the track does.
void LiveKitRemoteParticipants::followShownSize(RemoteTrack &track)
{
    if (!m_options.adaptiveStream || !track.video) {
        return;
    }
    // Bound to this video object, which is new for each subscription, so the connection ends with
    // it and is made again next time.
    connect(track.video, &MediaVideoTrack::shownSizeChanged, this,
            [this, sid = track.sid](QSize shown) { onShownSizeChanged(sid, shown); });
}

// Sorts a new shown size three ways: an empty one may lead to a pause after a delay, one that ends
// a pause is sent at once, and the others are gathered for sendShownSizes.
void LiveKitRemoteParticipants::onShownSizeChanged(const QString &sid, QSize shown)
{
    RemoteTrack *track = remoteTrack(sid);
    if (!track) {
        return;
    }
    // Numbers the changes so that a timer can tell whether it is outdated: hidden as change 4 and
    // shown again as change 5 within 600 ms, the timer for 4 finds 5 and does not pause.
    const quint64 change = ++track->shownChanges;
    if (shown.isEmpty()) {
        QTimer::singleShot(kHiddenBeforePause, this, [this, sid, change] { pauseIfStillHidden(sid, change); });
        return;
    }
    if (track->isPaused) {
        // Shown again: the picture comes back at once, at the size shown.
        track->isPaused = false;
        m_shownSizesToSend.remove(sid);
        sendTrackSettings(sid, shown, false);
        return;
    }
    // One timer serves all tracks, and later sizes replace the waiting one without restarting it:
    // 300x200 at 0 ms and 320x240 at 60 ms send only 320x240 at 100 ms.
    const bool isFirst = m_shownSizesToSend.isEmpty();
    m_shownSizesToSend.insert(sid, shown);
    if (isFirst) {
        QTimer::singleShot(kSettle, this, &LiveKitRemoteParticipants::sendShownSizes);
    }
}

void LiveKitRemoteParticipants::pauseIfStillHidden(const QString &sid, quint64 change)
{
    RemoteTrack *track = remoteTrack(sid);
    // The track is looked up anew, as it may have gone during the wait. With no signalling it is
    // not marked paused, since the server would not hear of it.
    if (!m_engine.isSignalling() || !track || !track->isReceiving || track->shownChanges != change || track->isPaused) {
        return;
    }
    track->isPaused = true;
    m_shownSizesToSend.remove(sid);
    sendTrackSettings(sid, {}, true);
}

void LiveKitRemoteParticipants::sendShownSizes()
{
    // Emptied before sending, so that the next size to arrive counts as the first and starts a new
    // timer.
    const QHash<QString, QSize> sizes = std::exchange(m_shownSizesToSend, {});
    for (auto entry = sizes.cbegin(); entry != sizes.cend(); ++entry) {
        // A track gone meanwhile has nothing to set; a hidden one waits to
        // be paused; a size that came back to the one the server has is
        // news to nobody.
        const RemoteTrack *track = remoteTrack(entry.key());
        if (track && track->isReceiving && !track->isPaused && !entry.value().isEmpty()
            && entry.value() != track->sentSize) {
            sendTrackSettings(entry.key(), entry.value(), false);
        }
    }
}

// Sends the settings and remembers the size for the comparison in sendShownSizes. A pause passes
// an empty size, which leaves width and height unset and clears the remembered one.
void LiveKitRemoteParticipants::sendTrackSettings(const QString &sid, QSize shown, bool disabled)
{
    if (RemoteTrack *track = remoteTrack(sid)) {
        track->sentSize = shown;
    }
    livekit::SignalRequest request;
    livekit::UpdateTrackSettings *settings = request.mutable_track_setting();
    settings->add_track_sids(sid.toStdString());
    settings->set_disabled(disabled);
    if (!shown.isEmpty()) {
        settings->set_width(quint32(shown.width()));
        settings->set_height(quint32(shown.height()));
    }
    m_engine.send(request);
}

// The pointer leads into m_remotes and holds only until that list changes, so it must not be kept
// or captured. It is null for an unknown sid.
LiveKitRemoteParticipants::RemoteParticipant *LiveKitRemoteParticipants::remoteBySid(const QString &sid)
{
    const auto found = m_positionBySid.constFind(sid);
    return found == m_positionBySid.cend() ? nullptr : &m_remotes[*found];
}

// Searches every track, at most 500 times 16, or 8,000. The owner is written only when a track is
// found, and both pointers last only until the lists change.
LiveKitRemoteParticipants::RemoteTrack *LiveKitRemoteParticipants::remoteTrack(const QString &sid,
                                                                               RemoteParticipant **owner)
{
    for (RemoteParticipant &participant : m_remotes) {
        for (RemoteTrack &track : participant.tracks) {
            if (track.sid == sid) {
                if (owner) {
                    *owner = &participant;
                }
                return &track;
            }
        }
    }
    return nullptr;
}

LiveKitRemoteParticipants::RemoteTrack *LiveKitRemoteParticipants::remoteTrackByMid(const QString &mid,
                                                                                    RemoteParticipant **owner)
{
    // Tracks without an m-line have an empty mid, so searching for one would return the first of
    // them.
    if (mid.isEmpty()) {
        return nullptr;
    }
    for (RemoteParticipant &participant : m_remotes) {
        for (RemoteTrack &track : participant.tracks) {
            if (track.mid == mid) {
                if (owner) {
                    *owner = &participant;
                }
                return &track;
            }
        }
    }
    return nullptr;
}

QString LiveKitRemoteParticipants::identityOfSid(const QString &sid) const
{
    const auto found = m_positionBySid.constFind(sid);
    return found == m_positionBySid.cend() ? QString() : m_remotes[*found].identity;
}

// Makes a snapshot for listeners. isSubscribed follows what is being received, so a wanted track
// whose media has not come yet still shows as not subscribed. The video pointer is not owned by
// the snapshot and goes stale after stopReceiving.
MediaParticipant LiveKitRemoteParticipants::asMediaParticipant(const RemoteParticipant &participant,
                                                               bool isSpeaking) const
{
    MediaParticipant seen {.identity = participant.identity,
                           .name = participant.name,
                           .metadata = participant.metadata,
                           .joinedAt = participant.joinedAt,
                           .isSpeaking = isSpeaking,
                           .connectionQuality = participant.quality};
    for (const RemoteTrack &track : participant.tracks) {
        seen.tracks.append(MediaTrackPublication {.sid = track.sid,
                                                  .name = track.name,
                                                  .source = track.source,
                                                  .isMuted = track.isMuted,
                                                  .isSubscribed = track.isReceiving,
                                                  .volume = m_volumes.value(track.sid, 1.0),
                                                  .videoTrack = track.video});
    }
    return seen;
}

QList<MediaParticipant> LiveKitRemoteParticipants::asMediaParticipants(const QHash<QString, float> &speakerLevels) const
{
    QList<MediaParticipant> remote;
    for (const RemoteParticipant &participant : m_remotes) {
        // Being in the map is what counts as speaking; the level itself is not looked at.
        remote.append(asMediaParticipant(participant, speakerLevels.contains(participant.sid)));
    }
    return remote;
}

bool LiveKitRemoteParticipants::contains(const QString &sid) const
{
    return m_positionBySid.contains(sid);
}

// Gives back the identity only when the quality really changed, so the caller knows whom to
// announce; an unknown sid and an unchanged quality both give nothing.
std::optional<QString> LiveKitRemoteParticipants::setQuality(const QString &sid, MediaConnectionQuality quality)
{
    RemoteParticipant *participant = remoteBySid(sid);
    if (!participant || participant->quality == quality) {
        return std::nullopt;
    }
    participant->quality = quality;
    return participant->identity;
}
