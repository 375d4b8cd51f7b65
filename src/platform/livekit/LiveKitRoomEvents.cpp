// What the server and the other participants tell the room: joins, leaves,
// tracks, speakers, quality, data, and the subscriber's offers.
#include "platform/livekit/LiveKitMediaRoom.h"

#include "foundation/Log.h"
#include "platform/livekit/LiveKitProtocol.h"
#include "platform/livekit/SignalClient.h"
#include "platform/livekit/WebRtcPeer.h"
#include "platform/localmedia/LocalMedia.h"

#include <QMutexLocker>

#include <utility>

namespace {

// Bounds on what the server can make the room hold.
constexpr qsizetype kMostParticipants = 500;
// diffTracks counts audio and video tracks against this and leaves data tracks out of the count.
// In a message listing 18 such tracks the first 16 are handled and the last two are treated as not
// published.
constexpr int kMostTracksPerParticipant = 16;

using LiveKitProtocol::text;

} // namespace

// Runs on the first join and again after a reconnection. Our own details are stored first, then
// people missing from the list are removed, then the list is applied one by one through
// applyParticipant, which also replaces someone who is back under a new sid.
void LiveKitMediaRoom::applyJoin(const livekit::JoinResponse &join)
{
    const QString metadata = text(join.room().metadata());
    // On a first join the metadata is stored without a signal; observers hear of a difference only
    // when the room is reconnecting.
    if (metadata != m_roomMetadata && connectionState() == MediaConnectionState::reconnecting) {
        post([this, metadata] { emit roomMetadataChanged(metadata); });
    }
    m_roomMetadata = metadata;
    // Must be set before the list is applied, since applyParticipant tells our own entry from the
    // others by this sid.
    m_localSid = text(join.participant().sid());
    m_localIdentity = text(join.participant().identity());
    m_localName = text(join.participant().name());
    m_localMetadata = text(join.participant().metadata());
    m_localJoinedAt = LiveKitProtocol::joinedAt(join.participant());
    // After a lost connection the server's list replaces ours: whoever is
    // gone left meanwhile, whoever is new joined.
    QSet<QString> present;
    for (const livekit::ParticipantInfo &info : join.other_participants()) {
        present.insert(text(info.identity()));
    }
    // Counts down because removeRemote takes the entry out and moves the later ones up; the
    // positions still to be visited stay valid.
    for (qsizetype index = m_remotes.size() - 1; index >= 0; --index) {
        if (!present.contains(m_remotes[index].identity)) {
            removeRemote(index);
        }
    }
    // With Arrival::earlier, noteActive marks these people active without announcing it, though
    // addRemote still reports newcomers as connected.
    for (const livekit::ParticipantInfo &info : join.other_participants()) {
        applyParticipant(info, Arrival::earlier);
    }
}

// Hands each kind of server message to its handler or deals with it here. What observers should
// hear is passed to post rather than emitted on the spot, and kinds without a case are ignored.
void LiveKitMediaRoom::onSignal(const livekit::SignalResponse &response)
{
    switch (response.message_case()) {
    case livekit::SignalResponse::kAnswer:
        if (m_publisher) {
            m_publisher->setRemoteDescription(QStringLiteral("answer"), text(response.answer().sdp()));
        }
        break;
    case livekit::SignalResponse::kOffer: onSubscriberOffer(response); break;
    case livekit::SignalResponse::kTrickle: onTrickle(response); break;
    case livekit::SignalResponse::kUpdate:
        for (const livekit::ParticipantInfo &info : response.update().participants()) {
            applyParticipant(info, Arrival::news);
        }
        break;
    case livekit::SignalResponse::kTrackPublished: {
        const QString cid = text(response.track_published().cid());
        // The server names our track by the cid we gave it and adds its own sid. A cid we do not
        // hold is ignored, so the server cannot add entries here.
        if (m_publishedCids.contains(cid)) {
            m_publishedCids.insert(cid, text(response.track_published().track().sid()));
        }
        break;
    }
    case livekit::SignalResponse::kTrackUnpublished: {
        const QString sid = text(response.track_unpublished().track_sid());
        if (const LocalTrack *track = ownTrackBySid(sid)) {
            dropOwnTrack(track->cid, true);
        }
        break;
    }
    case livekit::SignalResponse::kLeave: onServerLeave(response.leave().reason(), response.leave().action()); break;
    case livekit::SignalResponse::kMute: onServerMute(text(response.mute().sid()), response.mute().muted()); break;
    case livekit::SignalResponse::kSpeakersChanged: onSpeakers(response); break;
    case livekit::SignalResponse::kRoomUpdate: {
        const QString metadata = text(response.room_update().room().metadata());
        if (metadata != m_roomMetadata) {
            m_roomMetadata = metadata;
            post([this, metadata] { emit roomMetadataChanged(metadata); });
        }
        break;
    }
    case livekit::SignalResponse::kConnectionQuality:
        for (const livekit::ConnectionQualityInfo &update : response.connection_quality().updates()) {
            const QString sid = text(update.participant_sid());
            const MediaConnectionQuality quality = LiveKitProtocol::qualityOf(update.quality());
            // Stays null unless this update changes a quality, which is how the check below knows
            // whether there is anything to report. A repeated value or an unknown sid therefore
            // causes no signal.
            QString identity;
            if (sid == m_localSid && quality != m_localQuality) {
                m_localQuality = quality;
                identity = m_localIdentity;
            } else if (RemoteParticipant *participant = remoteBySid(sid);
                       participant && participant->quality != quality) {
                participant->quality = quality;
                identity = participant->identity;
            }
            if (!identity.isNull()) {
                post([this, identity, quality] { emit connectionQualityChanged(identity, quality); });
            }
        }
        break;
    case livekit::SignalResponse::kSubscribedQualityUpdate:
        onSubscribedQualities(response.subscribed_quality_update());
        break;
    case livekit::SignalResponse::kSubscriptionResponse:
        // The sid is the server's text, so it is cut to 64 characters to keep a log line short.
        Log::write(Log::Category::call,
                   QStringLiteral("media room: the server could not subscribe track %1")
                       .arg(text(response.subscription_response().track_sid()).left(64)));
        break;
    default: break;
    }
}

// Takes a new offer in a fixed order: give every known track its m-line from this offer, rebuild
// the sound routes to match, hand the offer to the peer, and last start the tracks whose m-line
// already has media flowing.
void LiveKitMediaRoom::onSubscriberOffer(const livekit::SignalResponse &response)
{
    if (!m_subscriber) {
        return;
    }
    const livekit::SessionDescription &offer = response.offer();
    QHash<QString, QString> midToTrack;
    for (const auto &[mid, track] : offer.mid_to_track_id()) {
        midToTrack.insert(text(mid), text(track));
    }
    // The offer is kept as the server sent it, while the peer and the line lookup below both work
    // from the version playableOffer returns.
    m_subscriberOffer = text(offer.sdp());
    const QString sdp = LiveKitProtocol::playableOffer(m_subscriberOffer);
    const QHash<QString, LiveKitProtocol::RemoteTrackLine> lines = LiveKitProtocol::remoteTracksByMid(sdp, midToTrack);
    for (RemoteParticipant &participant : m_remotes) {
        for (RemoteTrack &track : participant.tracks) {
            // Cleared first, so that a track the offer no longer carries does not keep a mid that
            // may now belong to another track. remoteTrackByMid would otherwise find whichever of
            // the two comes first.
            track.mid.clear();
            for (auto line = lines.cbegin(); line != lines.cend(); ++line) {
                if (line->trackSid == track.sid) {
                    track.mid = line.key();
                }
            }
        }
    }
    // Done before the peer gets the offer, so that sound on a line that changed hands is not
    // played as the track that had it before.
    rerouteAudio();
    m_subscriberOfferId = offer.id();
    m_subscriber->setRemoteDescription(QStringLiteral("offer"), sdp);
    // A reused m-line brings no new pad: its media is already flowing.
    for (RemoteParticipant &participant : m_remotes) {
        for (RemoteTrack &track : participant.tracks) {
            // If mid "3" carried a track that ended and now carries a new one, "3" is already in
            // m_padMids and no pad will announce it, so onTrackAdded is called from here. Tracks
            // on fresh lines wait for their pad.
            if (track.isWanted && !track.isReceiving && m_padMids.contains(track.mid)) {
                onTrackAdded(track.mid, track.isVideo);
            }
        }
    }
}

// Adds a network candidate to the connection it is meant for. It is dropped when that connection
// does not exist or the candidate cannot be read.
void LiveKitMediaRoom::onTrickle(const livekit::SignalResponse &response)
{
    const bool isPublisher = response.trickle().target() == livekit::PUBLISHER;
    WebRtcPeer *peer = isPublisher ? m_publisher.data() : m_subscriber.data();
    // The mids have to come from the same connection as the peer chosen above, as the m-line index
    // is used on that peer.
    const std::optional<LiveKitProtocol::Candidate> candidate
        = LiveKitProtocol::candidateFromJson(QByteArray::fromStdString(response.trickle().candidateinit()),
                                             isPublisher ? m_publisherMids : m_subscriberMids);
    if (peer && candidate) {
        peer->addIceCandidate(candidate->mlineIndex, candidate->candidate);
    }
}

// Brings one person up to date from the server's word: our own entry goes to applyLocalInfo, an
// unknown sid is added, a known one is removed or updated. The pointer found leads into m_remotes,
// so it must not be used after anyone is added or removed.
void LiveKitMediaRoom::applyParticipant(const livekit::ParticipantInfo &info, Arrival arrival)
{
    const QString sid = text(info.sid());
    if (sid.isEmpty()) {
        return;
    }
    if (sid == m_localSid) {
        applyLocalInfo(info);
        return;
    }
    const bool hasLeft = info.state() == livekit::ParticipantInfo::DISCONNECTED;
    RemoteParticipant *const found = remoteBySid(sid);
    if (!found) {
        // Someone we never held, or have already removed, has left: there is nothing to undo or
        // report.
        if (hasLeft) {
            return;
        }
        // The same person joining again comes under a new sid.
        const auto earlier = m_remoteByIdentity.constFind(text(info.identity()));
        if (earlier != m_remoteByIdentity.cend()) {
            // The position is passed by value, which matters because removeRemote changes the very
            // hash this iterator points into.
            removeRemote(*earlier);
        }
        // With 500 people held, the next one is left out without a signal. Their sid stays
        // unknown, so a later update about them tries again and succeeds once there is room.
        if (m_remotes.size() < kMostParticipants) {
            addRemote(info, arrival);
        }
        return;
    }
    if (hasLeft) {
        removeRemote(m_remoteBySid.value(sid));
        return;
    }
    // Drops news older than what we hold: with version 7 held, 6 is ignored while 7 and 8 are
    // applied. A version of 0 counts as unnumbered and is applied. A leave has been handled above,
    // whatever its version.
    if (info.version() != 0 && info.version() < found->version) {
        return;
    }
    found->version = info.version();
    noteActive(*found, info, arrival);
    const QString name = text(info.name());
    const QString metadata = text(info.metadata());
    if (name != found->name || metadata != found->metadata) {
        found->name = name;
        found->metadata = metadata;
        reportMetadataOnce(found->identity);
    }
    diffTracks(*found, info);
}

// The posts go out in the order connected, active, tracks published, so an observer knows the
// person before hearing of their tracks. The caller has checked the limit and that neither sid nor
// identity is held.
void LiveKitMediaRoom::addRemote(const livekit::ParticipantInfo &info, Arrival arrival)
{
    RemoteParticipant participant;
    participant.sid = text(info.sid());
    participant.identity = text(info.identity());
    participant.name = text(info.name());
    participant.metadata = text(info.metadata());
    participant.joinedAt = LiveKitProtocol::joinedAt(info);
    participant.version = info.version();
    m_remotes.append(participant);
    indexRemotesFrom(m_remotes.size() - 1);
    post([this, identity = participant.identity] { emit participantConnected(identity); });
    // The list holds a copy of the local participant, so the active flag and the tracks must be
    // written to the entry in the list.
    noteActive(m_remotes.last(), info, arrival);
    diffTracks(m_remotes.last(), info);
}

// The server calls a participant active once its connections are up, so that
// data sent to it from then on arrives. Those in the room before this
// computer are not news to anyone here.
void LiveKitMediaRoom::noteActive(RemoteParticipant &participant, const livekit::ParticipantInfo &info, Arrival arrival)
{
    // The flag is not cleared while the entry lives, so a person is announced as active at most
    // once per sid. Someone listed at the join but not yet active is announced when a later update
    // says so.
    if (participant.isActive || info.state() != livekit::ParticipantInfo::ACTIVE) {
        return;
    }
    participant.isActive = true;
    if (arrival == Arrival::news) {
        post([this, identity = participant.identity] { emit participantActive(identity); });
    }
}

void LiveKitMediaRoom::removeRemote(qsizetype index)
{
    // The entry is moved out of the list first, so the rest works on a local copy that no index
    // change can disturb.
    RemoteParticipant participant = m_remotes.takeAt(index);
    m_remoteBySid.remove(participant.sid);
    m_remoteByIdentity.remove(participant.identity);
    // Everyone behind the gap has moved up by one. Removing position 2 of five people leaves the
    // former 3 and 4 at 2 and 3, and both hashes are rewritten for them.
    indexRemotesFrom(index);
    for (RemoteTrack &track : participant.tracks) {
        stopReceiving(track);
    }
    m_speakerLevels.remove(participant.sid);
    m_lastSequence.remove(participant.sid);
    post([this, identity = participant.identity] { emit participantDisconnected(identity); });
}

// Compares the server's full list of a person's tracks with ours: unknown ones are added, changed
// mutes noted, and those no longer listed dropped. A new track is not received yet; that begins in
// onTrackAdded when its media arrives.
void LiveKitMediaRoom::diffTracks(RemoteParticipant &participant, const livekit::ParticipantInfo &info)
{
    const QString identity = participant.identity;
    QSet<QString> present;
    int count = 0;
    for (const livekit::TrackInfo &published : info.tracks()) {
        // Data tracks are skipped before the count is raised. A track beyond the limit also stays
        // out of present, so the loop at the end drops it if we hold it.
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
            post([this, identity, sid] { emit trackPublished(identity, sid); });
        } else if (held->isMuted != published.muted()) {
            held->isMuted = published.muted();
            post([this, identity, sid, muted = held->isMuted] { emit trackMutedChanged(identity, sid, muted); });
        }
    }
    // Backwards again, as takeAt shifts the tracks behind the one taken.
    for (qsizetype index = participant.tracks.size() - 1; index >= 0; --index) {
        if (!present.contains(participant.tracks[index].sid)) {
            RemoteTrack track = participant.tracks.takeAt(index);
            stopReceiving(track);
            post([this, identity, sid = track.sid] { emit trackUnpublished(identity, sid); });
        }
    }
}

void LiveKitMediaRoom::applyLocalInfo(const livekit::ParticipantInfo &info)
{
    const QString name = text(info.name());
    const QString metadata = text(info.metadata());
    if (name != m_localName || metadata != m_localMetadata) {
        m_localName = name;
        m_localMetadata = metadata;
        post([this, identity = m_localIdentity] { emit participantMetadataChanged(identity); });
    }
}

// A message carries changes, not the whole list: speakers it does not mention keep the level they
// had.
void LiveKitMediaRoom::onSpeakers(const livekit::SignalResponse &response)
{
    for (const livekit::SpeakerInfo &speaker : response.speakers_changed().speakers()) {
        const QString sid = text(speaker.sid());
        if (!speaker.active()) {
            m_speakerLevels.remove(sid);
        } else if (sid == m_localSid || m_remoteBySid.contains(sid)) {
            // Levels are kept just for people in the room, so unknown sids cannot make the map
            // grow.
            m_speakerLevels.insert(sid, speaker.level());
        }
    }
    reportSpeakersOnce();
}

// A server may send speakers many times a second, and a hostile one without
// end: the speakers the last message left are what observers hear of.
void LiveKitMediaRoom::reportSpeakersOnce()
{
    // The mark holds the session that has a report waiting, and 0 when none has. A mark left by an
    // earlier session differs from the current one and so does not hold back this session's
    // report.
    if (m_speakersReportSession == currentSession()) {
        return;
    }
    m_speakersReportSession = currentSession();
    post([this] {
        // Cleared before anything is emitted, so that a change during the signal can queue a
        // further report. If messages leave A, then A and B, then B before this runs, observers
        // hear once, of B.
        m_speakersReportSession = 0;
        const QStringList speakers = activeSpeakers();
        if (speakers != m_reportedSpeakers) {
            m_reportedSpeakers = speakers;
            emit activeSpeakersChanged(speakers);
        }
    });
}

// Gathers the people whose name or metadata changed and reports them together; someone changed
// five times before the report runs is named once.
void LiveKitMediaRoom::reportMetadataOnce(const QString &identity)
{
    if (m_metadataReportSession != currentSession()) {
        // Names left over from an earlier session must not be reported in this one.
        m_renamed.clear();
        m_metadataReportSession = currentSession();
        post([this] {
            m_metadataReportSession = 0;
            // The set is emptied before the signals go out, so an observer that causes another
            // change does not alter the set being walked.
            const QSet<QString> renamed = std::exchange(m_renamed, {});
            for (const QString &person : renamed) {
                emit participantMetadataChanged(person);
            }
        });
    }
    // Added after the post above, which relies on the posted function running later and not at
    // once.
    m_renamed.insert(identity);
}

// Rewrites the positions from index to the end. It does not take out keys of people who left;
// removeRemote does that before calling it.
void LiveKitMediaRoom::indexRemotesFrom(qsizetype index)
{
    for (qsizetype position = index; position < m_remotes.size(); ++position) {
        m_remoteBySid.insert(m_remotes[position].sid, position);
        m_remoteByIdentity.insert(m_remotes[position].identity, position);
    }
}

void LiveKitMediaRoom::onServerMute(const QString &sid, bool muted)
{
    // An unknown sid or a mute that already matches is ignored.
    if (LocalTrack *track = ownTrackBySid(sid); track && track->isMuted != muted) {
        setOwnMuted(*track, muted);
    }
}

void LiveKitMediaRoom::onServerLeave(int reason, int action)
{
    // Any action other than DISCONNECT is treated like a lost connection, which leads to
    // connecting again instead of ending the call.
    if (action == livekit::LeaveRequest::DISCONNECT) {
        Log::write(Log::Category::call,
                   QStringLiteral("media room: the server ended the call (reason %1)").arg(reason));
        endCall(LiveKitProtocol::causeOfLeave(reason));
        return;
    }
    onTransportLost(QStringLiteral("the server asked to connect again"));
}

void LiveKitMediaRoom::onData(const QString &label, const QByteArray &bytes)
{
    const std::optional<LiveKitProtocol::ReceivedData> data = LiveKitProtocol::receivedData(label, bytes);
    if (!data) {
        return;
    }
    // Reliable messages with a number and a sender are checked for repeats, such as those sent
    // again after a reconnection. Others pass unchecked.
    if (data->message.reliable && data->sequence != 0 && !data->senderSid.isEmpty()) {
        const auto last = m_lastSequence.constFind(data->senderSid);
        // With 12 as the last number from this sender, 11 and 12 are dropped while 13 or 15 pass;
        // gaps are allowed.
        if (last != m_lastSequence.cend() && data->sequence <= *last) {
            return;
        }
        // Numbers are remembered only for people in the room, since removeRemote is what forgets
        // them. A message from an unknown sender is still delivered.
        if (remoteBySid(data->senderSid)) {
            m_lastSequence.insert(data->senderSid, data->sequence);
        }
    }
    post([this, message = data->message] { emit dataReceived(message); });
}

// Starts receiving a track once its media is there. It is called for a new pad and by
// onSubscriberOffer for a reused m-line; a track already being received is left as it is.
void LiveKitMediaRoom::onTrackAdded(const QString &mid, bool isVideo)
{
    // Noted before the checks, so that media arriving ahead of its track, or for an unwanted one,
    // is remembered and a later offer can start it.
    m_padMids.insert(mid);
    RemoteParticipant *owner = nullptr;
    RemoteTrack *track = remoteTrackByMid(mid, &owner);
    if (!track || !track->isWanted || track->isVideo != isVideo) {
        return;
    }
    if (!track->isReceiving) {
        track->isReceiving = true;
        if (isVideo) {
            track->video = new MediaVideoTrack(track->name, track->source, this);
            track->video->setSid(track->sid);
            // Identity and sid are captured by value, because the entries owner and track point to
            // may move or vanish while the video object lives.
            connect(track->video, &MediaVideoTrack::dimensionsChanged, this,
                    [this, identity = owner->identity, sid = track->sid](QSize size) {
                        post([this, identity, sid, size] { emit trackDimensionsChanged(identity, sid, size); });
                    });
            followShownSize(*track);
        } else {
            // The speakers learn of the track and its volume before the route opens, so no sound
            // reaches them for a track they do not have. stopReceiving undoes this in reverse.
            m_media->addRemoteAudio(track->sid);
            m_media->setRemoteVolume(track->sid, m_volumes.value(track->sid, 1.0));
            routeAudio(*track);
        }
        post([this, identity = owner->identity, sid = track->sid] { emit trackSubscribed(identity, sid); });
    }
}

void LiveKitMediaRoom::routeAudio(const RemoteTrack &track)
{
    QMutexLocker lock(&m_audioRoutes->mutex);
    m_audioRoutes->sidByMid.insert(track.mid, track.sid);
}

void LiveKitMediaRoom::unrouteAudio(const RemoteTrack &track)
{
    QMutexLocker lock(&m_audioRoutes->mutex);
    // The line may already carry another track. If mid "1" has gone from track A to track B,
    // stopping A must leave B's route in place.
    if (m_audioRoutes->sidByMid.value(track.mid) == track.sid) {
        m_audioRoutes->sidByMid.remove(track.mid);
    }
}

// Rebuilds the routes from the tracks being received, which also drops those whose m-line is gone.
void LiveKitMediaRoom::rerouteAudio()
{
    QHash<QString, QString> sidByMid;
    for (const RemoteParticipant &participant : std::as_const(m_remotes)) {
        for (const RemoteTrack &track : participant.tracks) {
            if (track.isReceiving && !track.isVideo && !track.mid.isEmpty()) {
                sidByMid.insert(track.mid, track.sid);
            }
        }
    }
    // The new map is built before the lock is taken, so the streaming threads wait just for the
    // swap.
    QMutexLocker lock(&m_audioRoutes->mutex);
    m_audioRoutes->sidByMid = std::move(sidByMid);
}

void LiveKitMediaRoom::onVideoReceived(const QString &mid, const QImage &frame)
{
    // A frame may still arrive after its track was stopped or its line reassigned; without a
    // receiving track it is dropped.
    if (RemoteTrack *track = remoteTrackByMid(mid); track && track->isReceiving && track->video) {
        track->video->pushFrame(frame);
    }
}

void LiveKitMediaRoom::stopReceiving(RemoteTrack &track)
{
    // Makes a second call harmless, and spares tracks that never started.
    if (!track.isReceiving) {
        return;
    }
    track.isReceiving = false;
    // A subscription that ends ends its pause at the server too, and a
    // pause still waiting is for a view of the picture that went.
    track.isPaused = false;
    ++track.shownChanges;
    if (track.video) {
        // Deletion waits for the event loop, so code further up the stack that is using the object
        // can finish. The pointer is cleared at once, so no further frame is pushed to it.
        track.video->deleteLater();
        track.video = nullptr;
    } else if (!track.isVideo) {
        unrouteAudio(track);
        m_media->removeRemoteAudio(track.sid);
    }
}

// The pointer leads into m_remotes and is good until someone is added or removed. It relies on the
// hash and the list agreeing, which indexRemotesFrom sees to.
LiveKitMediaRoom::RemoteParticipant *LiveKitMediaRoom::remoteBySid(const QString &sid)
{
    const auto found = m_remoteBySid.constFind(sid);
    return found == m_remoteBySid.cend() ? nullptr : &m_remotes[*found];
}

// Searches everyone's tracks in turn. The owner is written only when the track is found, so
// callers should start it at null.
LiveKitMediaRoom::RemoteTrack *LiveKitMediaRoom::remoteTrack(const QString &sid, RemoteParticipant **owner)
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

LiveKitMediaRoom::RemoteTrack *LiveKitMediaRoom::remoteTrackByMid(const QString &mid, RemoteParticipant **owner)
{
    // Tracks that no offer has placed yet have an empty mid, so an empty one would match the first
    // of them.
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

// Covers our own sid as well as the others', as activeSpeakers needs both.
QString LiveKitMediaRoom::identityOfSid(const QString &sid) const
{
    if (sid == m_localSid) {
        return m_localIdentity;
    }
    if (const auto found = m_remoteBySid.constFind(sid); found != m_remoteBySid.cend()) {
        return m_remotes[*found].identity;
    }
    return {};
}

QStringList LiveKitMediaRoom::activeSpeakers() const
{
    QStringList identities;
    if (!isInCall()) {
        return identities;
    }
    for (const QString &sid : LiveKitProtocol::speakersByLevel(m_speakerLevels)) {
        // A sid nobody in the room has any more yields an empty identity and is left out.
        if (const QString identity = identityOfSid(sid); !identity.isEmpty()) {
            identities << identity;
        }
    }
    return identities;
}

// Builds a snapshot for observers; later changes to the participant do not show in it, though the
// video track is the live object.
MediaParticipant LiveKitMediaRoom::asMediaParticipant(const RemoteParticipant &participant) const
{
    MediaParticipant seen {.identity = participant.identity,
                           .name = participant.name,
                           .metadata = participant.metadata,
                           .joinedAt = participant.joinedAt,
                           .isSpeaking = m_speakerLevels.contains(participant.sid),
                           .connectionQuality = participant.quality};
    for (const RemoteTrack &track : participant.tracks) {
        // Subscribed here means media is being received, not merely wanted. A track whose volume
        // was not set shows 1.0, the same default onTrackAdded gives the speakers.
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

// People come in the order they were added, as addRemote appends and removals keep the order.
QList<MediaParticipant> LiveKitMediaRoom::remoteParticipants() const
{
    QList<MediaParticipant> remote;
    if (!isInCall()) {
        return remote;
    }
    for (const RemoteParticipant &participant : m_remotes) {
        remote.append(asMediaParticipant(participant));
    }
    return remote;
}

std::optional<MediaParticipant> LiveKitMediaRoom::localParticipant() const
{
    if (!isInCall()) {
        return std::nullopt;
    }
    MediaParticipant own {.identity = m_localIdentity,
                          .name = m_localName,
                          .metadata = m_localMetadata,
                          .joinedAt = m_localJoinedAt,
                          .isSpeaking = m_speakerLevels.contains(m_localSid),
                          .connectionQuality = m_localQuality};
    for (const LocalTrack &track : m_ownTracks) {
        // Our own track has no sid until the server has given it one, and is not listed before
        // that.
        if (!track.sid.isEmpty()) {
            own.tracks.append(MediaTrackPublication {.sid = track.sid,
                                                     .name = track.name,
                                                     .source = track.source,
                                                     .isMuted = track.isMuted,
                                                     .videoTrack = track.video});
        }
    }
    return own;
}
