// What this computer sends: its microphone, camera and screen shares, mute
// states and data; and what it asks to receive.
#include "platform/livekit/LiveKitMediaRoom.h"

#include "foundation/Log.h"

#include "platform/livekit/LiveKitProtocol.h"
#include "platform/livekit/SignalClient.h"
#include "platform/livekit/WebRtcPeer.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QCoroTask>

#include <algorithm>

namespace {

// Screen shares are encoded in software: beyond this size and rate one
// costs more than a core.
const QSize kLargestScreenShare {1280, 720};
constexpr int kFastestScreenShare = 15;
// What Opus takes.
constexpr int kLeastAudioBitrate = 4'000;
constexpr int kMostAudioBitrate = 650'000;

// Rounds each side down to an even number and keeps it at 2 or more: 1281x721 becomes 1280x720,
// and an empty or invalid size becomes 2x2 rather than zero or negative.
QSize evenSize(QSize size)
{
    return {std::max(2, size.width() & ~1), std::max(2, size.height() & ~1)};
}

// Shrinks, never enlarges. An empty size takes the limit itself, one that fits comes back
// unchanged, and a larger one keeps its shape: 1920x1200 within 1280x720 becomes 1152x720, since
// the height is the tighter side. The result can have odd sides, so evenSize comes after it.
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
    // The cast comes first so that the whole product is worked out in double and a large size
    // cannot overflow an int. 1280x720 at 15 frames gives 691,200; 160x120 at 15 gives 14,400 and
    // is raised to 150,000; 1920x1080 at 30 gives 3,110,400 and is cut to 2,500,000.
    const double bits = double(size.width()) * size.height() * frameRate * 0.05;
    return int(std::clamp(bits, 150'000.0, 2'500'000.0));
}

using VideoEncoding = std::optional<MediaRoomOptions::VideoEncoding>;

// The configured rate can lower the asked one but not raise it; an unset encoding or a rate of
// zero sets no limit.
int frameRateWithin(const VideoEncoding &encoding, int frameRate)
{
    return encoding && encoding->maxFrameRate > 0 ? std::min(frameRate, encoding->maxFrameRate) : frameRate;
}

// A configured bitrate replaces the computed one instead of capping it, so it holds whatever the
// size and rate are. Only without one does bitrateFor decide.
int bitrateWithin(const VideoEncoding &encoding, QSize size, int frameRate)
{
    return encoding && encoding->maxBitrate > 0 ? encoding->maxBitrate : bitrateFor(size, frameRate);
}

// A bitrate that is set is brought into the Opus range, so 1,000 becomes 4,000; one left unset is
// passed on as 0, which the clamp could never produce.
AudioEncoding audioEncodingFor(const MediaRoomOptions::AudioPublishing &publishing)
{
    const std::optional<int> bitrate = publishing.maxBitrate;
    return {.discontinuous = publishing.discontinuousTransmission,
            .bitrate = bitrate ? std::clamp(*bitrate, kLeastAudioBitrate, kMostAudioBitrate) : 0};
}

// What the microphone does to its sound, so receivers need not guess.
void describeMicrophone(livekit::AddTrackRequest &request, const MediaRoomOptions &options)
{
    const MediaRoomOptions::AudioCapture &capture = options.audioCapture;
    // The first entry is negated because the feature states the absence of DTX: it is listed when
    // discontinuous transmission is off.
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

} // namespace

// A capture that leaves size or rate open takes the room's default camera's.
QSize LiveKitMediaRoom::cameraSize(const MediaCameraCapture &capture) const
{
    // QSize counts as empty when either side is zero or less, so 1280x0 takes the default's width
    // and height together, not just its height.
    return evenSize(capture.dimensions.isEmpty() ? m_options.cameraCapture.dimensions : capture.dimensions);
}

// The default is held to at least 1, so a room configured with no camera rate still gives a usable
// one.
int LiveKitMediaRoom::cameraFrameRate(const MediaCameraCapture &capture) const
{
    return capture.frameRate > 0 ? capture.frameRate : std::max(1, m_options.cameraCapture.frameRate);
}

// Finds the track of our own device, passing over pushed tracks, which may have the same source.
// The pointer leads into m_ownTracks and may dangle once a track is added or dropped, so callers
// look it up again after a co_await.
LiveKitMediaRoom::LocalTrack *LiveKitMediaRoom::ownTrack(MediaTrackSource source)
{
    for (LocalTrack &track : m_ownTracks) {
        if (track.source == source && !track.isPushed) {
            return &track;
        }
    }
    return nullptr;
}

// The cid is known as soon as the sender exists, so this also finds tracks the server has not
// answered for yet.
LiveKitMediaRoom::LocalTrack *LiveKitMediaRoom::ownTrackByCid(const QString &cid)
{
    for (LocalTrack &track : m_ownTracks) {
        if (track.cid == cid) {
            return &track;
        }
    }
    return nullptr;
}

// Tracks still waiting for the server have an empty sid; without the check an empty argument would
// match the first of them.
LiveKitMediaRoom::LocalTrack *LiveKitMediaRoom::ownTrackBySid(const QString &sid)
{
    for (LocalTrack &track : m_ownTracks) {
        if (!sid.isEmpty() && track.sid == sid) {
            return &track;
        }
    }
    return nullptr;
}

// Turning off mutes the track and leaves it published. Turning on starts the device first, then
// either unmutes the published track or, where there is none, publishes a new one.
QCoro::Task<> LiveKitMediaRoom::setMicrophoneEnabled(bool enabled)
{
    requireCall();
    // This also covers a track still waiting for the server's answer: it is already in
    // m_ownTracks, so turning it off marks it muted and addTrack passes that on once the sid is
    // there.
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
    const quint64 session = currentSession();
    // While the coroutine is suspended the room may be destroyed or move on to another call. The
    // weak pointer is tested first after waiting, because the other two tests read members of this
    // object.
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<> starting = m_media->startMicrophone(m_options.audioCapture);
    co_await std::move(starting);
    if (alive.expired() || session != currentSession() || !isInCall()) {
        co_return;
    }
    // Looked up anew, since another call may have published the microphone while the device was
    // starting; a second track for it must not be added.
    if (LocalTrack *published = ownTrack(MediaTrackSource::microphone)) {
        if (published->isMuted) {
            setOwnMuted(*published, false);
        }
        co_return;
    }
    LocalTrack track;
    track.name = QStringLiteral("microphone");
    track.source = MediaTrackSource::microphone;
    // setOwnMuted may have left LocalMedia muted for an earlier track, while a new track begins
    // unmuted.
    m_media->setMicrophoneMuted(false);
    QCoro::Task<QString> adding = addTrack(track, {}, 0);
    co_await std::move(adding);
}

// Works like the microphone, except that turning off also stops the device. The capture is filled
// in from the room's defaults up front, so the device, the track and a later republish use the
// same size and rate.
QCoro::Task<> LiveKitMediaRoom::setCameraEnabled(bool enabled, MediaCameraCapture capture)
{
    requireCall();
    capture.dimensions = cameraSize(capture);
    capture.frameRate = cameraFrameRate(capture);
    LocalTrack *track = ownTrack(MediaTrackSource::camera);
    if (!enabled) {
        if (track && !track->isMuted) {
            QObject::disconnect(track->frames);
            m_media->stopCamera();
            // Cleared before setOwnMuted, which would otherwise find a running camera and stop it
            // a second time.
            track->video = nullptr;
            setOwnMuted(*track, true);
        }
        co_return;
    }
    if (track && !track->isMuted) {
        co_return;
    }
    const quint64 session = currentSession();
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<> starting = m_media->startCamera(capture);
    co_await std::move(starting);
    if (alive.expired() || session != currentSession() || !isInCall()) {
        co_return;
    }
    // Remembered for republish, which sends the camera again with this capture after a new join.
    m_cameraCapture = capture;
    MediaVideoTrack *camera = m_media->cameraTrack();
    // A camera published before keeps its sender, feed and sid; only the source of its frames is
    // new, so nothing has to be negotiated.
    if (LocalTrack *published = ownTrack(MediaTrackSource::camera)) {
        published->video = camera;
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

// The track is held by a QPointer because its owner may delete it while the server is being asked;
// it is tested again before the sid is written to it.
QCoro::Task<MediaTrackPublication> LiveKitMediaRoom::publishVideoTrack(QPointer<MediaVideoTrack> track,
                                                                       MediaVideoPublishOptions options)
{
    requireCall();
    if (!track) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("No track to publish"));
    }
    // One layer whatever the options ask: this media engine sends no simulcast.
    const bool isScreen = track->source() == MediaTrackSource::screenShare;
    const MediaRoomOptions::ScreenShareCapture &screen = m_options.screenShareCapture;
    // A screen share asked for at 2560x1600 and 30 frames goes out at 1152x720 and 15. Evening out
    // comes last because scaling can give odd sides.
    const QSize size = isScreen
        ? evenSize(cappedTo(options.dimensions.isEmpty() ? screen.dimensions : options.dimensions, kLargestScreenShare))
        : cameraSize(MediaCameraCapture {.dimensions = options.dimensions});
    const int frameRate = isScreen
        ? std::min(options.frameRate > 0 ? options.frameRate : screen.frameRate, kFastestScreenShare)
        : cameraFrameRate(MediaCameraCapture {.frameRate = options.frameRate});
    LocalTrack added;
    added.name = track->name();
    added.source = track->source();
    // Marks the track as fed by the caller: ownTrack then passes over it, dropping it stops no
    // device, and republish does not send it again.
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

// Creates the sender, announces the track over signalling, waits for its sid and only then
// negotiates. Returns the sid, or throws a MediaRoomError: transport when there is no connection
// in time, cancelled when the call or the track went away, timeout when no answer came.
QCoro::Task<QString> LiveKitMediaRoom::addTrack(LocalTrack track, QSize size, int frameRate)
{
    // A track turned on while the call gets its connection back goes out
    // once it is back.
    const quint64 session = currentSession();
    const std::weak_ptr<bool> alive = m_alive;
    if (!isConnected()) {
        QCoro::Task<bool> waiting = waitUntil([this] { return isConnected(); }, m_timeouts.publish);
        co_await std::move(waiting);
        if (alive.expired() || session != currentSession()) {
            throw MediaRoomError(MediaRoomError::Kind::cancelled,
                                 QStringLiteral("The call ended while publishing %1").arg(track.name));
        }
        if (!isConnected()) {
            throw MediaRoomError(MediaRoomError::Kind::transport, QStringLiteral("Not connected to the media server"));
        }
    }
    const bool isVideo = track.source == MediaTrackSource::camera || track.source == MediaTrackSource::screenShare;
    const VideoEncoding &encoding = track.source == MediaTrackSource::screenShare
        ? m_options.videoPublishing.screenShareEncoding
        : m_options.videoPublishing.cameraEncoding;
    // The rate is limited before the bitrate is worked out from it: 1280x720 asked at 30 but
    // limited to 15 gets 691,200 bits per second, not 1,382,400. For audio both numbers go unused.
    frameRate = frameRateWithin(encoding, frameRate);
    const int bitrate = bitrateWithin(encoding, size, frameRate);
    const WebRtcPeer::Sender sender = isVideo
        ? m_publisher->addVideoSender(m_localSid, size, frameRate, bitrate)
        : m_publisher->addAudioSender(m_localSid, audioEncodingFor(m_options.audioPublishing));
    track.cid = sender.trackId;
    track.feed = sender.feed;
    if (isVideo) {
        logSending(track, size, frameRate, bitrate, QStringLiteral("to begin with"));
        adaptToPath(track, size, frameRate, bitrate);
        feedFrom(track, track.video);
    } else {
        // The consumer shares ownership of the feed rather than pointing at the track, which is a
        // local copy here and is stored elsewhere later. The returned number is what dropOwnTrack
        // and republish need to remove it.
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
    // A track sent again after a new join can start out muted, so the server learns it here and
    // needs no separate mute message.
    adding->set_muted(track.isMuted);
    if (isVideo) {
        adding->set_width(quint32(size.width()));
        adding->set_height(quint32(size.height()));
    } else {
        // We send plain Opus; the server may still add redundancy for
        // receivers that take it, unless the options say no.
        adding->set_disable_red(!m_options.audioPublishing.redundantAudioData);
        if (track.source == MediaTrackSource::microphone && !track.isPushed) {
            describeMicrophone(*adding, m_options);
        }
    }
    // An entry has three states: an empty sid means asked but not answered, a filled one means
    // taken, and a missing one means given up. It is made before the request is sent so that the
    // wait below does not mistake the new track for one given up.
    m_publishedCids.insert(track.cid, QString());
    // A copy is stored, so later changes such as a mute land in m_ownTracks and not in the local
    // track, which keeps the state the request was sent with.
    m_ownTracks.append(track);
    m_signal->send(request);

    const QString cid = track.cid;
    // Until the server answers, or the connection that carried the request
    // goes (a join again sends the track anew).
    QCoro::Task<bool> waiting
        = waitUntil([this, cid] { return !m_publishedCids.contains(cid) || !m_publishedCids.value(cid).isEmpty(); },
                    m_timeouts.publish);
    const bool isAnswered = co_await std::move(waiting);
    const bool isPublished = isAnswered && !m_publishedCids.value(cid).isEmpty();
    if (alive.expired() || session != currentSession()) {
        throw MediaRoomError(MediaRoomError::Kind::cancelled,
                             QStringLiteral("The call ended while publishing %1").arg(track.name));
    }
    LocalTrack *own = ownTrackByCid(cid);
    if (!isPublished || !own) {
        // Undoes the sender, the feed and the device, and does nothing if the track is already
        // gone. It is not announced, because trackPublished was never emitted for it.
        dropOwnTrack(cid, false);
        // A track dropped meanwhile (turned off, or sent again after a new
        // join) was given up rather than refused.
        throw MediaRoomError(isAnswered ? MediaRoomError::Kind::cancelled : MediaRoomError::Kind::timeout,
                             QStringLiteral("The media server did not take the %1").arg(track.name));
    }
    // Must be set before setOwnMuted below, which tells the server nothing while the sid is empty.
    own->sid = m_publishedCids.value(cid);
    post([this, identity = m_localIdentity, sid = own->sid] { emit trackPublished(identity, sid); });
    // Compares the stored track with the state in the request: one that was already muted when
    // sent needs no further message.
    if (own->isMuted && !track.isMuted) {
        // Turned off, or its device stopped, while the server took it.
        setOwnMuted(*own, true);
    }
    // The offer waits until the server has accepted the announcement, so that it can match the new
    // media to a cid it knows.
    m_publisher->negotiate();
    const QString sid = own->sid;
    co_return sid;
}

// Replaces the source of a track's frames. The old connection is cut first so that two sources
// never feed one track; without a video, as for a muted camera sent again, the track is left with
// no source.
void LiveKitMediaRoom::feedFrom(LocalTrack &track, MediaVideoTrack *video)
{
    QObject::disconnect(track.frames);
    if (!video || !track.feed) {
        // With the video as context, the connection ends when the video is destroyed. The lambda
        // holds the feed, not the track, whose address changes as it is copied into m_ownTracks.
        return;
    }
    // Frames come on whatever thread pushes them; the feed takes them there.
    track.frames = connect(
        video, &MediaVideoTrack::frameRendered, video,
        [feed = track.feed](const QImage &frame) { feed->pushFrame(frame); }, Qt::DirectConnection);
}

// Without a signalling client the message is dropped; the local mute state has been set by then.
void LiveKitMediaRoom::sendMute(const QString &sid, bool muted)
{
    livekit::SignalRequest request;
    request.mutable_mute()->set_sid(sid.toStdString());
    request.mutable_mute()->set_muted(muted);
    if (m_signal) {
        m_signal->send(request);
    }
}

// A device of ours that stopped working: LocalMedia has closed it, its track
// goes off for everyone as if it were turned off, and the call engine hears
// why.
void LiveKitMediaRoom::onOwnDeviceFailed(MediaTrackSource source, const QString &reason)
{
    LocalTrack *track = ownTrack(source);
    if (!isInCall() || !track) {
        return;
    }
    // The video is cleared first so that setOwnMuted does not stop a camera that is already
    // closed. A track that was muted anyway is left alone, but the failure is still reported
    // below.
    if (!track->isMuted) {
        QObject::disconnect(track->frames);
        track->video = nullptr;
        setOwnMuted(*track, true);
    }
    post([this, source, reason] { emit localDeviceFailed(source, reason); });
}

// Sets the local state, then the device, then tells the server and the listeners. Muting the
// camera stops it, but unmuting does not start it: setCameraEnabled has to do that beforehand.
void LiveKitMediaRoom::setOwnMuted(LocalTrack &track, bool muted)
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
    post([this, identity = m_localIdentity, sid = track.sid, muted] { emit trackMutedChanged(identity, sid, muted); });
}

QCoro::Task<> LiveKitMediaRoom::unpublishTrack(QString sid)
{
    requireCall();
    LocalTrack *track = ownTrackBySid(sid);
    if (!track) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("No published track %1").arg(sid));
    }
    // The track pointer is invalid after this. The negotiation that follows makes a new offer
    // without the removed sender.
    dropOwnTrack(track->cid, true);
    if (m_publisher) {
        m_publisher->negotiate();
    }
    co_return;
}

// Takes a track out of everything that holds it; an unknown cid is ignored. It does not negotiate,
// which is left to the caller.
void LiveKitMediaRoom::dropOwnTrack(const QString &cid, bool announce)
{
    const auto found = std::find_if(m_ownTracks.begin(), m_ownTracks.end(),
                                    [&cid](const LocalTrack &track) { return track.cid == cid; });
    if (found == m_ownTracks.end()) {
        return;
    }
    // The cid argument may refer to the string inside the entry being erased, as it does when
    // unpublishTrack calls, so from here on the copy's cid is used.
    const LocalTrack track = *found;
    m_ownTracks.erase(found);
    QObject::disconnect(track.frames);
    // A number below zero means the track never registered a consumer, as with video. Frames and
    // sound are cut off before the feed is closed and the sender removed.
    if (track.microphoneConsumer >= 0) {
        m_media->removeMicrophoneConsumer(track.microphoneConsumer);
    }
    if (track.feed) {
        track.feed->close();
    }
    if (m_publisher) {
        m_publisher->removeSender(track.cid);
    }
    m_bandwidth.removeVideo(track.cid);
    // This also ends a wait in addTrack for the same cid, which then reports the track as
    // cancelled.
    m_publishedCids.remove(track.cid);
    if (!track.isPushed && track.source == MediaTrackSource::microphone) {
        m_media->stopMicrophone();
    } else if (!track.isPushed && track.source == MediaTrackSource::camera) {
        m_media->stopCamera();
    }
    // Without a sid the track was never announced as published, so there is nothing to take back.
    if (announce && !track.sid.isEmpty()) {
        post([this, identity = m_localIdentity, sid = track.sid] { emit trackUnpublished(identity, sid); });
    }
}

QCoro::Task<> LiveKitMediaRoom::republish()
{
    // A new connection knows none of our tracks: the microphone and camera
    // are sent again under new sids; pushed tracks end, and whoever pushed
    // them sees them unpublished.
    const QList<LocalTrack> previous = std::exchange(m_ownTracks, {});
    const quint64 session = currentSession();
    const std::weak_ptr<bool> alive = m_alive;
    for (const LocalTrack &old : previous) {
        QObject::disconnect(old.frames);
        // Otherwise the microphone would go on pushing sound into the old feed beside the new one.
        if (old.microphoneConsumer >= 0) {
            m_media->removeMicrophoneConsumer(old.microphoneConsumer);
        }
        if (!old.sid.isEmpty()) {
            post([this, identity = m_localIdentity, sid = old.sid] { emit trackUnpublished(identity, sid); });
        }
    }
    for (const LocalTrack &old : previous) {
        if (old.isPushed) {
            continue;
        }
        // Starts from a blank track so that the old cid, sid, feed and consumer are not carried
        // over. The mute state is, and a muted camera comes with no video until it is turned on.
        LocalTrack again;
        again.name = old.name;
        again.source = old.source;
        again.isMuted = old.isMuted;
        again.video = old.video;
        // The capture the camera was last started with, or the room's default if it was never
        // started; it has no effect on the microphone.
        const MediaCameraCapture capture = m_cameraCapture.value_or(m_options.cameraCapture);
        try {
            QCoro::Task<QString> adding = addTrack(again, cameraSize(capture), cameraFrameRate(capture));
            co_await std::move(adding);
        } catch (const MediaRoomError &error) {
            if (alive.expired() || session != currentSession()) {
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
            post([this, source = old.source, why = error.message()] { emit localDeviceFailed(source, why); });
            // One track that fails does not keep the next from being sent.
            continue;
        }
        if (alive.expired() || session != currentSession()) {
            co_return;
        }
    }
}

// Sends one message over the data channel for its reliability, waiting for that channel to open if
// need be. It returns once the channel has accepted the packet, not when anyone has received it.
QCoro::Task<> LiveKitMediaRoom::publishData(QByteArray payload, QString topic, bool reliable)
{
    requireCall();
    // The limit applies to the payload alone, without the packet around it: 64,000 bytes pass,
    // 64,001 throw.
    if (payload.size() > LiveKitProtocol::kLargestDataPacket) {
        throw MediaRoomError(MediaRoomError::Kind::invalid,
                             QStringLiteral("A data message of %1 bytes is larger than the %2 allowed")
                                 .arg(payload.size())
                                 .arg(LiveKitProtocol::kLargestDataPacket));
    }
    // The number is taken before any waiting, so it follows the order of the calls. Lossy messages
    // carry 0 and leave the counter as it is.
    const livekit::DataPacket packet = LiveKitProtocol::dataPacketOf(
        MediaDataMessage {payload, topic, m_localIdentity, reliable}, reliable ? ++m_sequence : 0);
    const QString label = LiveKitProtocol::dataChannelOf(reliable);
    if (!m_publisher || !m_publisher->isDataChannelOpen(label)) {
        const quint64 session = currentSession();
        const std::weak_ptr<bool> alive = m_alive;
        // The publisher is tested on each check because it may be missing or replaced while the
        // connection is being restored.
        QCoro::Task<bool> waiting = waitUntil(
            [this, label] { return m_publisher && m_publisher->isDataChannelOpen(label); }, m_timeouts.publish);
        co_await std::move(waiting);
        if (alive.expired() || session != currentSession()) {
            throw MediaRoomError(MediaRoomError::Kind::cancelled,
                                 QStringLiteral("The call ended before the data could be sent"));
        }
    }
    const std::string bytes = packet.SerializeAsString();
    // A wait that ran out ends here too: the channel is still closed, and the caller gets a
    // transport error.
    if (!m_publisher || !m_publisher->sendData(label, QByteArray(bytes.data(), qsizetype(bytes.size())))) {
        throw MediaRoomError(MediaRoomError::Kind::transport,
                             QStringLiteral("The data channel to the media server is not open"));
    }
}

// Records what is wanted, tells the server and adjusts the local side. Asking for the state a
// track is already in sends nothing.
QCoro::Task<> LiveKitMediaRoom::setSubscribed(QString sid, bool subscribed)
{
    requireCall();
    RemoteParticipant *owner = nullptr;
    RemoteTrack *track = remoteTrack(sid, &owner);
    if (!track) {
        throw MediaRoomError(MediaRoomError::Kind::invalid, QStringLiteral("No remote track %1").arg(sid));
    }
    if (track->isWanted == subscribed) {
        co_return;
    }
    track->isWanted = subscribed;
    livekit::SignalRequest request;
    livekit::UpdateSubscription *update = request.mutable_subscription();
    update->add_track_sids(sid.toStdString());
    update->set_subscribe(subscribed);
    // The sid is given twice, in the plain list and under its participant, whose sid comes from
    // the owner that remoteTrack filled in.
    livekit::ParticipantTracks *tracks = update->add_participant_tracks();
    tracks->set_participant_sid(owner->sid.toStdString());
    tracks->add_track_sids(sid.toStdString());
    if (m_signal) {
        m_signal->send(request);
    }
    if (!subscribed) {
        // When the track's mid is already in m_padMids, the track is taken up again here at once;
        // otherwise this call only sends the request.
        stopReceiving(*track);
    } else if (m_padMids.contains(track->mid)) {
        onTrackAdded(track->mid, track->isVideo);
    }
}

void LiveKitMediaRoom::setVolume(const QString &sid, double volume)
{
    RemoteTrack *track = remoteTrack(sid);
    if (!track) {
        return;
    }
    // Negative values become 0, while there is no upper limit here, so 1.5 stays 1.5.
    volume = std::max(0.0, volume);
    // Kept even when the track is not being received yet, so the choice is not lost; LocalMedia is
    // told now only for audio that is already coming in. A sid that is unknown is not remembered.
    m_volumes.insert(sid, volume);
    if (track->isReceiving && !track->isVideo) {
        m_media->setRemoteVolume(sid, volume);
    }
}
