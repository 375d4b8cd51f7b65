/*
 * Runs our own side of a call: the microphone, the camera, videos pushed from outside and data
 * messages. addTrack makes a sender on the publisher connection and sends the server a request
 * under the sender's cid; onTrackPublished files the sid from the answer in m_publishedCids, and
 * addTrack then goes on to negotiate. m_tracks lists the tracks, and one without a sid still waits
 * for its answer. The coroutines can outlast the call, so after a wait they check m_alive and the
 * room's session. Reports from the publisher go into m_bandwidth, and applyShapes carries its
 * bitrates and sizes back to the encoders.
 */
#include "platform/livekit/LiveKitLocalParticipant.h"

#include "foundation/Log.h"
#include "platform/livekit/LiveKitEngine.h"
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/livekit/LiveKitProtocol.h"
#include "platform/livekit/MediaFeed.h"
#include "platform/livekit/WebRtcPeer.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QCoroTask>

#include <algorithm>

namespace {

using LiveKitProtocol::text;

// Screen shares are encoded in software: beyond this size and rate one
// costs more than a core.
const QSize kLargestScreenShare {1280, 720};
constexpr int kFastestScreenShare = 15;
// What Opus takes.
constexpr int kLeastAudioBitrate = 4'000;
constexpr int kMostAudioBitrate = 650'000;
// A microphone left without a bitrate gets what speech needs: the encoder's
// own choice is twice that, and on a narrow path the voice's surplus is what
// leaves the camera and the signalling no room.
constexpr int kSpeechAudioBitrate = 32'000;

// Clears the lowest bit of each side, so 641x361 becomes 640x360. Neither side goes below 2, so an
// empty size still comes out as 2x2.
QSize evenSize(QSize size)
{
    return {std::max(2, size.width() & ~1), std::max(2, size.height() & ~1)};
}

// An empty size states no wish and gets the whole limit. One that fits is kept and never enlarged;
// a larger one shrinks in its own proportions: 1920x1200 within 1280x720 becomes 1152x720.
QSize cappedTo(QSize size, QSize limit)
{
    if (size.isEmpty()) {
        return limit;
    }
    return size.width() <= limit.width() && size.height() <= limit.height() ? size
                                                                            : size.scaled(limit, Qt::KeepAspectRatio);
}

// Bits per second for VP8 at this size and rate, in the range that looks
// right for a call.
int bitrateFor(QSize size, int frameRate)
{
    // 1280x720 at 15 frames comes to 691'200. 320x180 at 15 would be 43'200 and is raised to
    // 150'000; 1920x1080 at 30 would be 3'110'400 and is held at 2'500'000.
    const double bits = double(size.width()) * size.height() * frameRate * 0.05;
    return int(std::clamp(bits, 150'000.0, 2'500'000.0));
}

using VideoEncoding = std::optional<MediaRoomOptions::VideoEncoding>;

// A limit of zero or none leaves the rate alone, and a positive one only lowers it: under a limit
// of 15, 30 becomes 15 and 10 stays 10.
int frameRateWithin(const VideoEncoding &encoding, int frameRate)
{
    return encoding && encoding->maxFrameRate > 0 ? std::min(frameRate, encoding->maxFrameRate) : frameRate;
}

// A configured bitrate takes the place of the computed one instead of capping it: with 1'000'000
// set, a video that would be worked out at 150'000 is given 1'000'000 too.
int bitrateWithin(const VideoEncoding &encoding, QSize size, int frameRate)
{
    return encoding && encoding->maxBitrate > 0 ? encoding->maxBitrate : bitrateFor(size, frameRate);
}

AudioEncoding audioEncodingFor(const MediaRoomOptions::AudioPublishing &publishing)
{
    const std::optional<int> bitrate = publishing.maxBitrate;
    // A bitrate that was set is forced into the encoder's range, so 1'000 becomes 4'000. An
    // explicit zero also becomes 4'000; speech's 32'000 is for an unset value alone.
    return {.discontinuous = publishing.discontinuousTransmission,
            .bitrate = bitrate ? std::clamp(*bitrate, kLeastAudioBitrate, kMostAudioBitrate) : kSpeechAudioBitrate,
            .redundant = publishing.redundantAudioData};
}

// What the microphone does to its sound, so receivers need not guess.
void describeMicrophone(livekit::AddTrackRequest &request, const MediaRoomOptions &options)
{
    const MediaRoomOptions::AudioCapture &capture = options.audioCapture;
    // The first entry is turned round: the feature says that discontinuous transmission is not
    // used, so it is listed when the option is off.
    const std::pair<bool, livekit::AudioTrackFeature> features[] = {
        {!options.audioPublishing.discontinuousTransmission, livekit::TF_NO_DTX},
        {capture.autoGainControl, livekit::TF_AUTO_GAIN_CONTROL},
        {capture.echoCancellation, livekit::TF_ECHO_CANCELLATION},
        {capture.noiseSuppression, livekit::TF_NOISE_SUPPRESSION},
    };
    for (const auto &[present, feature] : features) {
        if (present) {
            request.add_audio_features(feature);
        }
    }
}

// How often the publisher's reports are read: the server sends a receiver
// report about once a second.
constexpr std::chrono::milliseconds kReportInterval {1000};

} // namespace

LiveKitLocalParticipant::LiveKitLocalParticipant(LiveKitMediaRoom &room, LiveKitEngine &engine, LocalMedia *media,
                                                 const MediaRoomOptions &options)
    : m_room(room)
    , m_engine(engine)
    , m_media(media)
    , m_options(options)
{
    // Connected once for this object's life, not per call; onOwnDeviceFailed drops a failure that
    // comes outside a call.
    connect(media, &LocalMedia::cameraFailed, this,
            [this](const QString &reason) { onOwnDeviceFailed(MediaTrackSource::camera, reason); });
    connect(media, &LocalMedia::microphoneFailed, this,
            [this](const QString &reason) { onOwnDeviceFailed(MediaTrackSource::microphone, reason); });
}

// Sets the identity and the join time, which applyInfo leaves as they are, and announces nothing.
void LiveKitLocalParticipant::applyJoin(const livekit::ParticipantInfo &info)
{
    m_identity = text(info.identity());
    m_name = text(info.name());
    m_metadata = text(info.metadata());
    m_joinedAt = LiveKitProtocol::joinedAt(info);
}

// An update that repeats what is known is not announced. The posted callback captures the room and
// a copy of the identity instead of this, so it does not depend on the participant still being
// there.
void LiveKitLocalParticipant::applyInfo(const livekit::ParticipantInfo &info)
{
    const QString name = text(info.name());
    const QString metadata = text(info.metadata());
    if (name != m_name || metadata != m_metadata) {
        m_name = name;
        m_metadata = metadata;
        m_room.post([&room = m_room, identity = m_identity] { emit room.participantMetadataChanged(identity); });
    }
}

// Stores the new quality and compares the old one with it, so the result tells the caller whether
// anything changed.
bool LiveKitLocalParticipant::setQuality(MediaConnectionQuality quality)
{
    return std::exchange(m_quality, quality) != quality;
}

MediaParticipant LiveKitLocalParticipant::asMediaParticipant() const
{
    MediaParticipant own {.identity = m_identity,
                          .name = m_name,
                          .metadata = m_metadata,
                          .joinedAt = m_joinedAt,
                          .connectionQuality = m_quality};
    for (const LocalTrack &track : m_tracks) {
        // Without a sid the server has not taken the track yet, so there is nothing the others
        // could know it by.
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

// One track that is taken, on and received is enough. With a muted microphone and a camera nobody
// receives, the answer is false, and silence on the connection is then to be expected.
bool LiveKitLocalParticipant::isSendingMedia() const
{
    return std::any_of(m_tracks.cbegin(), m_tracks.cend(), [](const LocalTrack &track) {
        return !track.sid.isEmpty() && !track.isMuted && !track.isUnreceived;
    });
}

// Pairs each cid with the sid it was given, so that the server can match the tracks when a session
// is taken up again. Unanswered requests have no such pair and are left out.
void LiveKitLocalParticipant::describePublished(livekit::SyncState &state) const
{
    for (const LocalTrack &track : m_tracks) {
        if (!track.sid.isEmpty()) {
            livekit::TrackPublishedResponse *published = state.add_publish_tracks();
            published->set_cid(track.cid.toStdString());
            published->mutable_track()->set_sid(track.sid.toStdString());
            published->mutable_track()->set_name(track.name.toStdString());
        }
    }
}

void LiveKitLocalParticipant::onTrackPublished(const livekit::TrackPublishedResponse &published)
{
    const QString cid = text(published.cid());
    // addTrack enters the cid with an empty sid before it sends its request. An answer to a track
    // dropped since finds no entry and is ignored; otherwise the filled-in sid is what ends
    // addTrack's wait.
    if (m_publishedCids.contains(cid)) {
        m_publishedCids.insert(cid, text(published.track().sid()));
    }
}

void LiveKitLocalParticipant::onTrackUnpublished(const QString &sid)
{
    if (const LocalTrack *track = ownTrackBySid(sid)) {
        dropOwnTrack(track->cid, true);
    }
}

void LiveKitLocalParticipant::onServerMute(const QString &sid, bool muted)
{
    // Acts on a change alone, because setOwnMuted also sends the mute to the server: a message
    // that repeats our state would otherwise be answered with another one.
    if (LocalTrack *track = ownTrackBySid(sid); track && track->isMuted != muted) {
        setOwnMuted(*track, muted);
    }
}

void LiveKitLocalParticipant::onTransportClosed()
{
    m_sendReports.stop();
    // Emptying this ends the wait of each addTrack still without an answer. The tracks themselves
    // stay in m_tracks, which is how addTrack knows to send its own again and how republish finds
    // the rest.
    m_publishedCids.clear();
    for (LocalTrack &track : m_tracks) {
        if (track.feed) {
            track.feed->close();
        }
    }
}

// Closes what feeds the tracks but keeps the list, which clear empties. Devices are stopped for
// our own tracks alone; the source of a pushed one belongs to whoever pushes it.
void LiveKitLocalParticipant::releaseMedia()
{
    for (LocalTrack &track : m_tracks) {
        if (track.microphoneConsumer >= 0) {
            m_media->removeMicrophoneConsumer(track.microphoneConsumer);
            // -1 stands for no consumer, so a second pass, or a later dropOwnTrack, does not
            // remove the same one again.
            track.microphoneConsumer = -1;
        }
        QObject::disconnect(track.frames);
        if (track.feed) {
            track.feed->close();
        }
        if (!track.isPushed && track.source == MediaTrackSource::microphone) {
            m_media->stopMicrophone();
        }
        if (!track.isPushed && track.source == MediaTrackSource::camera) {
            m_media->stopCamera();
        }
    }
}

// Call releaseMedia first: the consumer numbers and frame connections it needs are lost with the
// entries.
void LiveKitLocalParticipant::clear()
{
    m_tracks.clear();
}

// A capture that leaves size or rate open takes the room's default camera's.
QSize LiveKitLocalParticipant::cameraSize(const MediaCameraCapture &capture) const
{
    return evenSize(capture.dimensions.isEmpty() ? m_options.cameraCapture.dimensions : capture.dimensions);
}

int LiveKitLocalParticipant::cameraFrameRate(const MediaCameraCapture &capture) const
{
    // The floor of 1 keeps a default that was left at zero from giving a video without frames.
    return capture.frameRate > 0 ? capture.frameRate : std::max(1, m_options.cameraCapture.frameRate);
}

// Finds the track fed by our own device; pushed ones are passed over, as they may have the same
// source. The pointer holds only until m_tracks changes, so it has to be looked up again after a
// co_await.
LiveKitLocalParticipant::LocalTrack *LiveKitLocalParticipant::ownTrack(MediaTrackSource source)
{
    for (LocalTrack &track : m_tracks) {
        if (track.source == source && !track.isPushed) {
            return &track;
        }
    }
    return nullptr;
}

LiveKitLocalParticipant::LocalTrack *LiveKitLocalParticipant::ownTrackByCid(const QString &cid)
{
    for (LocalTrack &track : m_tracks) {
        if (track.cid == cid) {
            return &track;
        }
    }
    return nullptr;
}

LiveKitLocalParticipant::LocalTrack *LiveKitLocalParticipant::ownTrackBySid(const QString &sid)
{
    for (LocalTrack &track : m_tracks) {
        // Tracks still waiting for their answer have an empty sid, so without this check an empty
        // argument would match the first of them.
        if (!sid.isEmpty() && track.sid == sid) {
            return &track;
        }
    }
    return nullptr;
}

// Turning off mutes the published track and leaves the device open. Turning on unmutes that track,
// or publishes one if there is none. Asking for the state it is already in changes nothing.
QCoro::Task<> LiveKitLocalParticipant::setMicrophoneEnabled(bool enabled)
{
    m_room.requireCall();
    if (LocalTrack *current = ownTrack(MediaTrackSource::microphone); current && !current->isMuted) {
        if (!enabled) {
            setOwnMuted(*current, true);
        }
        co_return;
    }
    if (!enabled) {
        co_return;
    }
    // A microphone that stopped working while it was on was closed; turned
    // on again, it opens again. One still open stays as it is.
    const quint64 session = m_room.currentSession();
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<> starting = m_media->startMicrophone(m_options.audioCapture);
    co_await std::move(starting);
    // alive comes first: once this object is gone, the short circuit keeps m_room from being read.
    // A different session means that the wait outlasted the call it was meant for.
    if (alive.expired() || session != m_room.currentSession() || !m_room.isInCall()) {
        co_return;
    }
    // Looked up again, since another call may have published the microphone, or unmuted it, during
    // the wait.
    if (LocalTrack *published = ownTrack(MediaTrackSource::microphone)) {
        if (published->isMuted) {
            setOwnMuted(*published, false);
        }
        co_return;
    }
    LocalTrack track;
    track.name = QStringLiteral("microphone");
    track.source = MediaTrackSource::microphone;
    // The mute is kept in LocalMedia, apart from the track, so one left by an earlier track would
    // silence this one.
    m_media->setMicrophoneMuted(false);
    QCoro::Task<QString> adding = addTrack(track, {}, 0);
    co_await std::move(adding);
}

// Turning off closes the camera but keeps its track published and muted. Turning on opens the
// camera again and connects it to that same track, so the others see an unmute and not a new
// publication.
QCoro::Task<> LiveKitLocalParticipant::setCameraEnabled(bool enabled, MediaCameraCapture capture)
{
    m_room.requireCall();
    capture.dimensions = cameraSize(capture);
    capture.frameRate = cameraFrameRate(capture);
    LocalTrack *track = ownTrack(MediaTrackSource::camera);
    if (!enabled) {
        if (track && !track->isMuted) {
            QObject::disconnect(track->frames);
            m_media->stopCamera();
            // Cleared before setOwnMuted, which stops the camera itself when it finds a video
            // still set; it would be stopped twice.
            track->video = nullptr;
            setOwnMuted(*track, true);
        }
        co_return;
    }
    if (track && !track->isMuted) {
        co_return;
    }
    const quint64 session = m_room.currentSession();
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<> starting = m_media->startCamera(capture);
    co_await std::move(starting);
    if (alive.expired() || session != m_room.currentSession() || !m_room.isInCall()) {
        co_return;
    }
    // Kept once the camera has started, so that republish sends it again at this size and rate and
    // not at the room's defaults.
    m_cameraCapture = capture;
    MediaVideoTrack *camera = m_media->cameraTrack();
    if (LocalTrack *published = ownTrack(MediaTrackSource::camera)) {
        published->video = camera;
        // The track keeps its sender and feed; only the source of its frames is connected anew,
        // before the others hear of the unmute.
        feedFrom(*published, camera);
        setOwnMuted(*published, false);
        co_return;
    }
    LocalTrack added;
    added.name = QStringLiteral("camera");
    added.source = MediaTrackSource::camera;
    added.video = camera;
    QCoro::Task<QString> adding = addTrack(added, capture.dimensions, capture.frameRate);
    co_await std::move(adding);
}

// The video belongs to the caller and may be deleted during the wait. The QPointer then turns
// null, which is why it is tested both before publishing and before the sid is set.
QCoro::Task<MediaTrackPublication> LiveKitLocalParticipant::publishVideoTrack(QPointer<MediaVideoTrack> track,
                                                                              MediaVideoPublishOptions options)
{
    m_room.requireCall();
    if (!track) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("No track to publish"));
    }
    const bool isScreen = track->source() == MediaTrackSource::screenShare;
    const MediaRoomOptions::ScreenShareCapture &screen = m_options.screenShareCapture;
    // Shares are capped first and made even afterwards, as scaling can leave an odd side:
    // 1080x1920 shrinks to 405x720 and goes out as 404x720. Other sources are not capped here.
    const QSize size = isScreen
        ? evenSize(cappedTo(options.dimensions.isEmpty() ? screen.dimensions : options.dimensions, kLargestScreenShare))
        : cameraSize(MediaCameraCapture {.dimensions = options.dimensions});
    const int frameRate = isScreen
        ? std::min(options.frameRate > 0 ? options.frameRate : screen.frameRate, kFastestScreenShare)
        : cameraFrameRate(MediaCameraCapture {.frameRate = options.frameRate});
    LocalTrack added;
    added.name = track->name();
    added.source = track->source();
    // Marks a track whose frames come from outside: no device of ours is stopped along with it,
    // and republish does not send it again.
    added.isPushed = true;
    added.keepsResolution = options.keepsResolution;
    added.video = track;
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<QString> adding = addTrack(added, size, frameRate);
    const QString sid = co_await std::move(adding);
    if (track) {
        track->setSid(sid);
    }
    co_return MediaTrackPublication {.sid = sid, .name = added.name, .source = added.source, .videoTrack = track};
}

// Waits for the connection, makes the sender, connects the source to it, asks the server, waits
// for the sid and then negotiates. Returns the sid, or throws MediaRoomError when the call ended,
// the connection stayed away, or the server did not take the track. Size and rate matter to video
// alone.
QCoro::Task<QString> LiveKitLocalParticipant::addTrack(LocalTrack track, QSize size, int frameRate)
{
    // A track turned on while the call gets its connection back goes out
    // once it is back.
    const quint64 session = m_room.currentSession();
    const std::weak_ptr<bool> alive = m_alive;
    if (!m_engine.isConnected()) {
        QCoro::Task<bool> waiting
            = m_engine.waitUntil([this] { return m_engine.isConnected(); }, m_engine.timeouts().publish);
        co_await std::move(waiting);
        if (alive.expired() || session != m_room.currentSession()) {
            throw MediaRoomError(MediaRoomError::Kind::cancelled,
                                 QStringLiteral("The call ended while publishing %1").arg(track.name));
        }
        if (!m_engine.isConnected()) {
            // The track is not in m_tracks yet, so nothing later would find it and close the
            // device that was opened for it.
            stopOwnDevice(track);
            throw MediaRoomError(MediaRoomError::Kind::transport, QStringLiteral("Not connected to the media server"));
        }
    }
    const bool isVideo = track.source == MediaTrackSource::camera || track.source == MediaTrackSource::screenShare;
    const VideoEncoding &encoding = track.source == MediaTrackSource::screenShare
        ? m_options.videoPublishing.screenShareEncoding
        : m_options.videoPublishing.cameraEncoding;
    // Limited before the bitrate is worked out, which depends on it: 1280x720 at 30 frames held to
    // 15 is given 691'200 and not 1'382'400.
    frameRate = frameRateWithin(encoding, frameRate);
    const int fullBitrate = bitrateWithin(encoding, size, frameRate);
    // Needs no null check, as isConnected means that both peer connections are made. Nothing
    // suspends between here and the sending of the request, so the pointer holds that long.
    WebRtcPeer *publisher = m_engine.publisher();
    const AudioEncoding sound = audioEncodingFor(m_options.audioPublishing);
    const WebRtcPeer::Sender sender = !isVideo ? publisher->addAudioSender(m_engine.participantSid(), sound)
        : m_options.videoPublishing.simulcast
        ? publisher->addSimulcastVideoSender(m_engine.participantSid(), size, frameRate, fullBitrate)
        : publisher->addVideoSender(m_engine.participantSid(), size, frameRate, fullBitrate);
    track.cid = sender.trackId;
    track.feed = sender.feed;
    const QList<SimulcastLadder::Layer> layers = publisher->videoLayers(track.cid);
    // A simulcast video's bitrate is what its layers together are given.
    const int bitrate = layers.isEmpty() ? fullBitrate : SimulcastLadder::totalBitrate(layers);
    if (isVideo) {
        // Done before the frames are connected, so that the encoder already has the bitrate and
        // size the known path allows when the first one arrives.
        adaptToPath(track, size, frameRate, bitrate);
        feedFrom(track, track.video);
    } else {
        m_bandwidth.addVoice(track.cid, {.bitrate = sound.bitrate, .isRedundant = sound.redundant});
        // The bitrate last given to the encoder, against which applyVoiceBitrates measures the
        // next one.
        m_voiceBitrates.insert(track.cid, sound.bitrate);
        // The consumer holds the feed by shared pointer and not through this object or the track,
        // so the feed lasts as long as sound may still be pushed into it.
        const std::shared_ptr<MediaFeed> feed = sender.feed;
        track.microphoneConsumer
            = m_media->addMicrophoneConsumer([feed](const QByteArray &pcm) { feed->pushAudio(pcm); });
    }
    // The server pairs the track it receives with this request by the SDP
    // track id, which webrtcbin takes from the transceiver's name: GStreamer
    // 1.22 writes only "a=ssrc:<n> msid:<stream> <transceiver name>". Should
    // a later webrtcbin write the track id otherwise, the cid follows that.
    livekit::SignalRequest request;
    livekit::AddTrackRequest *adding = request.mutable_add_track();
    adding->set_cid(track.cid.toStdString());
    adding->set_name(track.name.toStdString());
    adding->set_type(isVideo ? livekit::VIDEO : livekit::AUDIO);
    adding->set_source(livekit::TrackSource(LiveKitProtocol::sourceCode(track.source)));
    adding->set_muted(track.isMuted);
    if (isVideo) {
        adding->set_width(quint32(size.width()));
        adding->set_height(quint32(size.height()));
        for (const SimulcastLadder::Layer &layer : layers) {
            livekit::VideoLayer *listed = adding->add_layers();
            listed->set_quality(livekit::VideoQuality(layer.quality));
            listed->set_width(quint32(layer.size.width()));
            listed->set_height(quint32(layer.size.height()));
            listed->set_bitrate(quint32(layer.bitrate));
            listed->set_rid(layer.rid.toStdString());
        }
    } else {
        // Our sound goes as RED where the server takes it, and the server
        // passes it on as RED to receivers that take it, unless the options
        // say no.
        adding->set_disable_red(!m_options.audioPublishing.redundantAudioData);
        if (track.source == MediaTrackSource::microphone && !track.isPushed) {
            describeMicrophone(*adding, m_options);
        }
    }
    // Both entries go in before the request is sent: onTrackPublished ignores a cid it does not
    // find here, and this coroutine would then wait until its patience ran out.
    m_publishedCids.insert(track.cid, QString());
    m_tracks.append(track);
    m_engine.send(request);

    const QString cid = track.cid;
    // Until the server answers, or the connection that carried the request
    // goes (a join again sends the track anew).
    QCoro::Task<bool> waiting = m_engine.waitUntil(
        [this, cid] { return !m_publishedCids.contains(cid) || !m_publishedCids.value(cid).isEmpty(); },
        m_engine.timeouts().publish);
    const bool isAnswered = co_await std::move(waiting);
    // A false isAnswered may mean that the engine has gone, so the member is read only after a
    // true one.
    const bool isPublished = isAnswered && !m_publishedCids.value(cid).isEmpty();
    if (alive.expired() || session != m_room.currentSession()) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled,
                             QStringLiteral("The call ended while publishing %1").arg(track.name));
    }
    LocalTrack *own = ownTrackByCid(cid);
    // dropOwnTrack removes the track as well as its cid, while onTransportClosed removes the cids
    // alone. A track still listed without its cid has therefore lost its connection and was not
    // turned off.
    if (own && isAnswered && !m_publishedCids.contains(cid)) {
        // The connection that carried the request went before the answer:
        // the track goes out on the next one, as one turned on meanwhile
        // does.
        QCoro::Task<QString> sendingAgain = addTrack(withdrawForSendingAgain(cid), size, frameRate);
        co_return co_await std::move(sendingAgain);
    }
    if (!isPublished || !own) {
        // Not announced, as the track never had a sid the others could have heard of. If it was
        // dropped during the wait this does nothing, and only the exception remains.
        dropOwnTrack(cid, false);
        // A track turned off meanwhile was given up rather than refused.
        throw MediaRoomError(isAnswered ? MediaRoomError::Kind::cancelled : MediaRoomError::Kind::timeout,
                             QStringLiteral("The media server did not take the %1").arg(track.name));
    }
    own->sid = m_publishedCids.value(cid);
    m_room.post([&room = m_room, identity = m_identity, sid = own->sid] { emit room.trackPublished(identity, sid); });
    // track is the copy the request was made from, own the live entry. When they differ like this
    // the server still believes the track is on; with the sid now set, setOwnMuted can tell it.
    if (own->isMuted && !track.isMuted) {
        // Turned off, or its device stopped, while the server took it.
        setOwnMuted(*own, true);
    }
    // Negotiated only after the server's answer, so that it already knows the cid it is to find in
    // the offer.
    m_engine.publisher()->negotiate();
    const QString sid = own->sid;
    co_return sid;
}

void LiveKitLocalParticipant::feedFrom(LocalTrack &track, MediaVideoTrack *video)
{
    // Drops the earlier connection first, so a track never gets frames from two videos. Without a
    // video or a feed, this is all that happens.
    QObject::disconnect(track.frames);
    if (!video || !track.feed) {
        return;
    }
    // Frames come on whatever thread pushes them; the feed takes them there.
    track.frames = connect(
        video, &MediaVideoTrack::frameRendered, video,
        [feed = track.feed](const QImage &frame, qint64 capturedAt) { feed->pushFrame(frame, capturedAt); },
        Qt::DirectConnection);
}

// Only tells the server; the track's own state and the room's signal are setOwnMuted's part.
void LiveKitLocalParticipant::sendMute(const QString &sid, bool muted)
{
    livekit::SignalRequest request;
    request.mutable_mute()->set_sid(sid.toStdString());
    request.mutable_mute()->set_muted(muted);
    m_engine.send(request);
}

// A device of ours that stopped working: LocalMedia has closed it, its track
// goes off for everyone as if it were turned off, and the call engine hears
// why.
void LiveKitLocalParticipant::onOwnDeviceFailed(MediaTrackSource source, const QString &reason)
{
    LocalTrack *track = ownTrack(source);
    if (!m_room.isInCall() || !track) {
        return;
    }
    if (!track->isMuted) {
        QObject::disconnect(track->frames);
        // LocalMedia has closed the device already, and with no video set setOwnMuted does not
        // stop the camera once more.
        track->video = nullptr;
        setOwnMuted(*track, true);
    }
    // Reported even if the track was muted already, as the device cannot be used either way.
    m_room.post([&room = m_room, source, reason] { emit room.localDeviceFailed(source, reason); });
}

// Sets our own state and device first, then tells the server and the room. The microphone stays
// open and is only silenced, whereas the camera is closed. Unmuting does not open it again:
// setCameraEnabled starts it and connects its frames before it calls this.
void LiveKitLocalParticipant::setOwnMuted(LocalTrack &track, bool muted)
{
    track.isMuted = muted;
    if (track.source == MediaTrackSource::microphone && !track.isPushed) {
        m_media->setMicrophoneMuted(muted);
    }
    if (track.source == MediaTrackSource::camera && !track.isPushed && muted && track.video) {
        QObject::disconnect(track.frames);
        m_media->stopCamera();
        track.video = nullptr;
    }
    if (track.sid.isEmpty()) {
        // Not taken by the server yet: told once it is.
        return;
    }
    sendMute(track.sid, muted);
    m_room.post([&room = m_room, identity = m_identity, sid = track.sid, muted] {
        emit room.trackMutedChanged(identity, sid, muted);
    });
}

QCoro::Task<> LiveKitLocalParticipant::unpublishTrack(QString sid)
{
    m_room.requireCall();
    LocalTrack *track = ownTrackBySid(sid);
    if (!track) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("No published track %1").arg(sid));
    }
    dropOwnTrack(track->cid, true);
    // dropOwnTrack takes the sender off the connection without negotiating, so the offer that
    // leaves the track out is made here.
    if (m_engine.publisher()) {
        m_engine.publisher()->negotiate();
    }
    co_return;
}

// Undoes whatever addTrack set up for this track, the device included. An unknown cid is no error,
// since the track may have been dropped during a wait.
void LiveKitLocalParticipant::dropOwnTrack(const QString &cid, bool announce)
{
    const auto found
        = std::find_if(m_tracks.begin(), m_tracks.end(), [&cid](const LocalTrack &track) { return track.cid == cid; });
    if (found == m_tracks.end()) {
        return;
    }
    // cid may refer to the string inside the very entry erased next, as it does when
    // onTrackUnpublished or unpublishTrack calls. From here on only this copy is used.
    const LocalTrack track = *found;
    m_tracks.erase(found);
    QObject::disconnect(track.frames);
    if (track.microphoneConsumer >= 0) {
        m_media->removeMicrophoneConsumer(track.microphoneConsumer);
    }
    if (track.feed) {
        track.feed->close();
    }
    if (m_engine.publisher()) {
        m_engine.publisher()->removeSender(track.cid);
    }
    m_bandwidth.removeTrack(track.cid);
    m_voiceBitrates.remove(track.cid);
    // Also ends the wait of an addTrack still without its answer, which then finds no track of its
    // own and throws cancelled.
    m_publishedCids.remove(track.cid);
    stopOwnDevice(track);
    if (announce && !track.sid.isEmpty()) {
        m_room.post(
            [&room = m_room, identity = m_identity, sid = track.sid] { emit room.trackUnpublished(identity, sid); });
    }
}

void LiveKitLocalParticipant::stopOwnDevice(const LocalTrack &track)
{
    if (!track.isPushed && track.source == MediaTrackSource::microphone) {
        m_media->stopMicrophone();
    } else if (!track.isPushed && track.source == MediaTrackSource::camera) {
        m_media->stopCamera();
    }
}

// The cid must be in m_tracks, as the search result is used unchecked; addTrack has just found it
// there. Unlike dropOwnTrack this leaves the device running, because the same source feeds the
// track that goes out next.
LiveKitLocalParticipant::LocalTrack LiveKitLocalParticipant::withdrawForSendingAgain(const QString &cid)
{
    const auto found
        = std::find_if(m_tracks.begin(), m_tracks.end(), [&cid](const LocalTrack &track) { return track.cid == cid; });
    const LocalTrack old = *found;
    m_tracks.erase(found);
    QObject::disconnect(old.frames);
    if (old.microphoneConsumer >= 0) {
        m_media->removeMicrophoneConsumer(old.microphoneConsumer);
    }
    m_voiceBitrates.remove(old.cid);
    return old.toSendAgain();
}

// Sends our tracks again after a join again, where the server knows none of them. The old sids are
// announced as gone first, then the tracks fed by our own devices go out one after another, each
// under a new sid.
QCoro::Task<> LiveKitLocalParticipant::republish()
{
    // A track the server has not answered yet stays: its own request sends
    // it again.
    QList<LocalTrack> previous;
    // The old list is moved out before the loop, which appends the unanswered tracks to m_tracks
    // while it runs.
    for (LocalTrack &track : std::exchange(m_tracks, {})) {
        (track.sid.isEmpty() ? m_tracks : previous).append(std::move(track));
    }
    const quint64 session = m_room.currentSession();
    const std::weak_ptr<bool> alive = m_alive;
    for (const LocalTrack &old : previous) {
        QObject::disconnect(old.frames);
        if (old.microphoneConsumer >= 0) {
            m_media->removeMicrophoneConsumer(old.microphoneConsumer);
        }
        if (!old.sid.isEmpty()) {
            m_room.post(
                [&room = m_room, identity = m_identity, sid = old.sid] { emit room.trackUnpublished(identity, sid); });
        }
    }
    for (const LocalTrack &old : previous) {
        // A pushed track was announced as gone above and has left m_tracks; it is not sent from
        // here.
        if (old.isPushed) {
            continue;
        }
        const LocalTrack again = old.toSendAgain();
        // A camera turned on in this call keeps its size and rate. For a microphone the values go
        // unused.
        const MediaCameraCapture capture = m_cameraCapture.value_or(m_options.cameraCapture);
        try {
            QCoro::Task<QString> adding = addTrack(again, cameraSize(capture), cameraFrameRate(capture));
            co_await std::move(adding);
        } catch (const MediaRoomError &error) {
            // Once the object or the session is gone, the tracks still to come are given up too,
            // and no member may be read any more.
            if (alive.expired() || session != m_room.currentSession()) {
                co_return;
            }
            if (error.kind() == MediaRoomError::Kind::cancelled) {
                // Lost again meanwhile: the next join again sends it.
                continue;
            }
            Log::write(Log::Category::call,
                       QStringLiteral("media room: could not publish the %1 again after joining "
                                      "again: %2")
                           .arg(old.name, error.message()));
            // It is off now for everyone; the user hears why.
            m_room.post([&room = m_room, source = old.source, why = error.message()] {
                emit room.localDeviceFailed(source, why);
            });
            continue;
        }
        if (alive.expired() || session != m_room.currentSession()) {
            co_return;
        }
    }
}

// Sends one message over the data channel for its kind, waiting for the channel if it is not open
// yet. Throws invalid for a payload over the limit, cancelled if the call ended during the wait,
// and transport if the channel still cannot take it.
QCoro::Task<> LiveKitLocalParticipant::publishData(QByteArray payload, QString topic, bool reliable)
{
    m_room.requireCall();
    if (payload.size() > LiveKitProtocol::kLargestDataPacket) {
        throw MediaRoomError(MediaRoomError::Kind::invalid,
                             QStringLiteral("A data message of %1 bytes is larger than the %2 allowed")
                                 .arg(payload.size())
                                 .arg(LiveKitProtocol::kLargestDataPacket));
    }
    // Reliable messages alone are numbered; the others carry 0. The number is taken before the
    // wait and stays used even if the sending fails below.
    const livekit::DataPacket packet = LiveKitProtocol::dataPacketOf(
        MediaDataMessage {payload, topic, m_identity, reliable}, reliable ? ++m_sequence : 0);
    const QString label = LiveKitProtocol::dataChannelOf(reliable);
    if (!m_engine.publisher() || !m_engine.publisher()->isDataChannelOpen(label)) {
        const quint64 session = m_room.currentSession();
        const std::weak_ptr<bool> alive = m_alive;
        // The condition asks for the publisher at each check instead of keeping a pointer, as a
        // join again puts a new one in its place.
        QCoro::Task<bool> waiting = m_engine.waitUntil(
            [this, label] { return m_engine.publisher() && m_engine.publisher()->isDataChannelOpen(label); },
            m_engine.timeouts().publish);
        // The result is not needed: if the channel did not open in time, sendData below fails and
        // the transport error is thrown there.
        co_await std::move(waiting);
        if (alive.expired() || session != m_room.currentSession()) {
            throw MediaRoomError(MediaRoomError::Kind::cancelled,
                                 QStringLiteral("The call ended before the data could be sent"));
        }
    }
    // Serialized bytes may contain zeros, so the length is passed on and not left to a terminator.
    const std::string bytes = packet.SerializeAsString();
    if (!m_engine.publisher()
        || !m_engine.publisher()->sendData(label, QByteArray(bytes.data(), qsizetype(bytes.size())))) {
        throw MediaRoomError(MediaRoomError::Kind::transport,
                             QStringLiteral("The data channel to the media server is not open"));
    }
}

// What our videos cost the path: each encoder follows what the path to the
// server carries, and a video that nobody receives is not encoded at all.
void LiveKitLocalParticipant::onTransportBuilt()
{
    // A new connection begins with the last estimate instead of measuring from nothing. Tracks
    // registered earlier are forgotten with the old object, so this has to run before tracks are
    // added to the new publisher.
    m_bandwidth = SendBandwidth(m_knownPath);
    connect(m_engine.publisher(), &WebRtcPeer::sendReportsCollected, this, &LiveKitLocalParticipant::onSendReports);
    connect(m_engine.publisher(), &WebRtcPeer::transportFeedback, this, &LiveKitLocalParticipant::onTransportFeedback);
    // The timer outlives the connections, so without UniqueConnection each new one would add
    // another collection per tick. The two connections above go with their publisher.
    connect(&m_sendReports, &QTimer::timeout, this, &LiveKitLocalParticipant::collectSendReports, Qt::UniqueConnection);
    m_sendReports.start(kReportInterval);
}

// Only asks for the reports; they come back through sendReportsCollected to onSendReports. Between
// a lost connection and the next there is no publisher to ask.
void LiveKitLocalParticipant::collectSendReports()
{
    if (m_engine.publisher()) {
        m_engine.publisher()->collectSendReports();
    }
}

void LiveKitLocalParticipant::adaptToPath(const LocalTrack &track, QSize size, int frameRate, int bitrate)
{
    // A camera may give up size before frame rate; a share keeps every
    // pixel legible and slows down instead.
    const SendBandwidth::Degradation degradation
        = track.keepsResolution ? SendBandwidth::Degradation::maintainResolution : SendBandwidth::Degradation::balanced;
    m_bandwidth.addVideo(track.cid,
                         {.size = size,
                          .frameRate = frameRate,
                          .ceiling = bitrate,
                          .degradation = degradation,
                          .isLayered = !m_engine.publisher()->videoLayers(track.cid).isEmpty()});
    const SendBandwidth::Shape ceiling {.bitrate = bitrate, .size = size, .frameRate = frameRate};
    const SendBandwidth::Shape start = m_bandwidth.shape(track.cid).value_or(ceiling);
    // Where the known path has room for the ceiling, the sender keeps the settings it was made
    // with. Otherwise it is brought down at once, before the first reports on this track.
    if (start == ceiling) {
        logSending(track, size, frameRate, bitrate, QStringLiteral("to begin with"));
        return;
    }
    m_engine.publisher()->setVideoBitrate(track.cid, start.bitrate);
    m_engine.publisher()->setVideoShape(track.cid, start.size, start.frameRate);
    logSending(track, start.size, start.frameRate, start.bitrate,
               QStringLiteral("within the path of about %1 kbit/s found before").arg(m_bandwidth.estimate() / 1000));
}

// A snapshot by cid, which applyShapes compares with the shapes that follow to find what changed.
// Tracks without a shape in m_bandwidth are left out.
QHash<QString, SendBandwidth::Shape> LiveKitLocalParticipant::videoShapes() const
{
    QHash<QString, SendBandwidth::Shape> shapes;
    for (const LocalTrack &track : std::as_const(m_tracks)) {
        if (const std::optional<SendBandwidth::Shape> shape = m_bandwidth.shape(track.cid)) {
            shapes.insert(track.cid, *shape);
        }
    }
    return shapes;
}

void LiveKitLocalParticipant::onSendReports(const QList<SendReport> &reports)
{
    // Taken before the update: afterwards the old and new shapes would be the same, and the
    // encoders would not be told of the change.
    const QHash<QString, SendBandwidth::Shape> before = videoShapes();
    applyShapes(before, m_bandwidth.update(reports));
}

// A path found full is given way to at once, not at the next round of
// reports: its queue grows meanwhile, and the voice waits in it.
void LiveKitLocalParticipant::onTransportFeedback(const QList<TransportPacket> &packets)
{
    const QHash<QString, SendBandwidth::Shape> before = videoShapes();
    // No value means that this feedback asks for no change, and the encoders keep their settings.
    if (const std::optional<QHash<QString, SendBandwidth::Shape>> shapes = m_bandwidth.onTransportFeedback(packets)) {
        applyShapes(before, *shapes);
    }
}

void LiveKitLocalParticipant::applyShapes(const QHash<QString, SendBandwidth::Shape> &before,
                                          const QHash<QString, SendBandwidth::Shape> &shapes)
{
    // A zero estimate does not overwrite the last known path, which onTransportBuilt needs for the
    // next connection.
    if (m_bandwidth.estimate() > 0) {
        m_knownPath = m_bandwidth.estimate();
    }
    for (auto shape = shapes.cbegin(); shape != shapes.cend() && m_engine.publisher(); ++shape) {
        const SendBandwidth::Shape previous = before.value(shape.key());
        // Bitrate and shape are compared apart, so that a change of bitrate alone neither resizes
        // the video nor writes a log line.
        if (shape->bitrate != previous.bitrate) {
            m_engine.publisher()->setVideoBitrate(shape.key(), shape->bitrate);
        }
        if (shape->size != previous.size || shape->frameRate != previous.frameRate) {
            m_engine.publisher()->setVideoShape(shape.key(), shape->size, shape->frameRate);
            if (const LocalTrack *track = ownTrackByCid(shape.key())) {
                logSending(*track, shape->size, shape->frameRate, shape->bitrate,
                           QStringLiteral("for a path of about %1 kbit/s").arg(m_bandwidth.estimate() / 1000));
            }
        }
    }
    // The voices are looked at even if no video changed, as their share of the path may have
    // moved.
    applyVoiceBitrates();
}

// Opus takes a new bitrate from its next packet on, without a gap; steps
// smaller than this are not worth a log line each round.
void LiveKitLocalParticipant::applyVoiceBitrates()
{
    constexpr int kLeastStep = 1'000;
    for (auto given = m_voiceBitrates.begin(); given != m_voiceBitrates.end() && m_engine.publisher(); ++given) {
        // Compared with the bitrate last set and not the last one computed, so small drifts add up
        // until they count: from 32'000, 31'400 is passed over and 30'900 is set. A voice
        // m_bandwidth has no value for keeps its own.
        const int bitrate = m_bandwidth.voiceBitrate(given.key()).value_or(*given);
        if (std::abs(bitrate - *given) < kLeastStep) {
            continue;
        }
        *given = bitrate;
        m_engine.publisher()->setAudioBitrate(given.key(), bitrate);
        Log::write(Log::Category::call,
                   QStringLiteral("media room: the sound (%1) goes out at %2 kbit/s for a path of about %3 kbit/s")
                       .arg(given.key())
                       .arg(bitrate / 1000.0, 0, 'f', 1)
                       .arg(m_bandwidth.estimate() / 1000));
    }
}

// Follows what the receivers want of a video of ours: first which simulcast layers go out, then
// whether it is encoded at all. With dynacast off, or for a track that is neither camera nor
// share, nothing changes.
void LiveKitLocalParticipant::onSubscribedQualities(const livekit::SubscribedQualityUpdate &update)
{
    LocalTrack *track = ownTrackBySid(LiveKitProtocol::text(update.track_sid()));
    if (!m_options.dynacast || !track || !m_engine.publisher()
        || (track->source != MediaTrackSource::camera && track->source != MediaTrackSource::screenShare)) {
        return;
    }
    const QString codec = QStringLiteral("vp8");
    const QList<SimulcastLadder::Layer> layers = m_engine.publisher()->videoLayers(track->cid);
    QList<int> qualities;
    for (const SimulcastLadder::Layer &layer : layers) {
        qualities.append(layer.quality);
    }
    if (const std::optional<QList<bool>> wanted = LiveKitProtocol::receivedQualities(update, codec, qualities);
        wanted && !layers.isEmpty()) {
        m_engine.publisher()->setVideoLayersWanted(track->cid, *wanted);
        // The path is asked for the layers that go out alone: measured against
        // all of them, a camera whose top layer nobody receives seemed short
        // of bits on any path and shrank and slowed what it did send.
        if (const int ceiling = m_engine.publisher()->sentLayersBitrate(track->cid); ceiling > 0) {
            const QHash<QString, SendBandwidth::Shape> before = videoShapes();
            m_bandwidth.setCeiling(track->cid, ceiling);
            // Applied at once, so that the encoders do not wait for the next round of reports to
            // use the new ceiling.
            applyShapes(before, videoShapes());
        }
    }
    const std::optional<bool> received = LiveKitProtocol::isVideoReceived(update, codec);
    // The two flags are opposites, so unequal values mean that nothing changed: received true with
    // isUnreceived false returns, while received false with isUnreceived false goes on to pause
    // the video.
    if (!received || *received != track->isUnreceived) {
        return;
    }
    track->isUnreceived = !*received;
    // The server is sent no mute for a pause, so the others do not see the track as turned off;
    // isSendingMedia stops counting it.
    m_engine.publisher()->setVideoPaused(track->cid, track->isUnreceived);
    Log::write(Log::Category::call,
               QStringLiteral("media room: %1 %2: %3")
                   .arg(track->name, track->sid,
                        track->isUnreceived ? QStringLiteral("nobody receives it, paused")
                                            : QStringLiteral("received again, resumed")));
}

QString LiveKitLocalParticipant::logName(const LocalTrack &track)
{
    const QString kind = track.source == MediaTrackSource::screenShare ? QStringLiteral("screen share")
        : track.source == MediaTrackSource::camera                     ? QStringLiteral("camera")
                                                                       : QStringLiteral("video");
    return QStringLiteral("the %1 \"%2\" (%3)").arg(kind, track.name, track.cid);
}

// Names the track, so that a camera's line is never taken for a share's.
void LiveKitLocalParticipant::logSending(const LocalTrack &track, QSize size, int frameRate, int bitrate,
                                         const QString &why)
{
    Log::write(Log::Category::call,
               QStringLiteral("media room: %1 goes out at %2x%3, %4 frames a second, %5 kbit/s %6")
                   .arg(logName(track))
                   .arg(size.width())
                   .arg(size.height())
                   .arg(frameRate)
                   .arg(bitrate / 1000)
                   .arg(why));
}

// What one of our videos sends at present. There is no value for an empty or unknown sid or a
// track without a shape; between connections the sender's own settings alone are missing.
std::optional<LiveKitLocalParticipant::VideoSending> LiveKitLocalParticipant::videoSending(const QString &sid) const
{
    for (const LocalTrack &track : m_tracks) {
        if (track.sid == sid && !sid.isEmpty()) {
            const std::optional<SendBandwidth::Shape> shape = m_bandwidth.shape(track.cid);
            if (!shape) {
                return std::nullopt;
            }
            WebRtcPeer *publisher = m_engine.publisher();
            return VideoSending {*shape, m_bandwidth.sentBitrate(track.cid), track.isUnreceived,
                                 publisher ? publisher->videoSenderSettings(track.cid) : std::nullopt};
        }
    }
    return std::nullopt;
}
