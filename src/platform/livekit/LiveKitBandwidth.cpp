// What our videos cost the path: each encoder follows what the path to the
// server carries, and a video that nobody receives is not encoded at all.
#include "platform/livekit/LiveKitMediaRoom.h"

#include "foundation/Log.h"
#include "platform/livekit/LiveKitProtocol.h"
#include "platform/livekit/WebRtcPeer.h"

namespace {

// How often the publisher's reports are read: the server sends a receiver
// report about once a second.
constexpr std::chrono::milliseconds kReportInterval {1000};

} // namespace

// Needs m_publisher to be set, and is meant to run once for each publisher, since the connection
// to its reports is not a unique one. The timer's connection is, so that starting again does not
// collect twice per tick. The fresh SendBandwidth drops the videos added before, so they have to
// be added again through adaptToPath.
void LiveKitMediaRoom::followBandwidth()
{
    m_bandwidth = SendBandwidth();
    connect(m_publisher, &WebRtcPeer::sendReportsCollected, this, &LiveKitMediaRoom::onSendReports);
    connect(&m_sendReports, &QTimer::timeout, this, &LiveKitMediaRoom::collectSendReports, Qt::UniqueConnection);
    m_sendReports.start(kReportInterval);
    m_sinceSendReports.start();
}

void LiveKitMediaRoom::collectSendReports()
{
    // The timer may still tick when the publisher is gone. The reports come back through
    // sendReportsCollected, to onSendReports.
    if (m_publisher) {
        m_publisher->collectSendReports();
    }
}

void LiveKitMediaRoom::adaptToPath(const LocalTrack &track, QSize size, int frameRate, int bitrate)
{
    // A camera may give up size before frame rate; a share keeps every
    // pixel legible and slows down instead.
    const SendBandwidth::Degradation degradation
        = track.keepsResolution ? SendBandwidth::Degradation::maintainResolution : SendBandwidth::Degradation::balanced;
    // The bitrate asked for becomes a ceiling; what the encoder gets from then on is decided in
    // onSendReports.
    m_bandwidth.addVideo(track.cid,
                         {.size = size, .frameRate = frameRate, .ceiling = bitrate, .degradation = degradation});
}

void LiveKitMediaRoom::onSendReports(const QList<SendReport> &reports)
{
    // The time really passed, not the nominal interval, as a tick or its reports can come late.
    // restart() also begins the next span.
    const auto elapsed = std::chrono::milliseconds(m_sinceSendReports.restart());
    // The shapes have to be copied before update(), which works out the new ones; comparing the
    // two keeps unchanged settings from being sent to the encoder again.
    QHash<QString, SendBandwidth::Shape> before;
    for (const LocalTrack &track : std::as_const(m_ownTracks)) {
        if (const std::optional<SendBandwidth::Shape> shape = m_bandwidth.shape(track.cid)) {
            before.insert(track.cid, *shape);
        }
    }
    const QHash<QString, SendBandwidth::Shape> shapes = m_bandwidth.update(reports, elapsed);
    for (auto shape = shapes.cbegin(); shape != shapes.cend() && m_publisher; ++shape) {
        // A video without an earlier shape is compared with a default one.
        const SendBandwidth::Shape previous = before.value(shape.key());
        if (shape->bitrate != previous.bitrate) {
            m_publisher->setVideoBitrate(shape.key(), shape->bitrate);
        }
        // Only a new size or frame rate is logged. A change of bitrate alone reaches the encoder
        // without a line in the log.
        if (shape->size != previous.size || shape->frameRate != previous.frameRate) {
            m_publisher->setVideoShape(shape.key(), shape->size, shape->frameRate);
            if (const LocalTrack *track = ownTrackByCid(shape.key())) {
                logSending(*track, shape->size, shape->frameRate, shape->bitrate,
                           QStringLiteral("for a path of about %1 kbit/s").arg(m_bandwidth.estimate() / 1000));
            }
        }
    }
}

// Pauses or resumes one of our videos when the server reports whether anyone receives it. Updates
// for unknown tracks, for other sources or with dynacast off are ignored.
void LiveKitMediaRoom::onSubscribedQualities(const livekit::SubscribedQualityUpdate &update)
{
    LocalTrack *track = ownTrackBySid(LiveKitProtocol::text(update.track_sid()));
    if (!m_options.dynacast || !track || !m_publisher
        || (track->source != MediaTrackSource::camera && track->source != MediaTrackSource::screenShare)) {
        return;
    }
    const std::optional<bool> received = LiveKitProtocol::isVideoReceived(update, QStringLiteral("vp8"));
    // The two flags have opposite senses, so differing values mean that nothing changed. Received
    // true with isUnreceived false returns here; received false with isUnreceived false goes on
    // and pauses the video.
    if (!received || *received != track->isUnreceived) {
        return;
    }
    track->isUnreceived = !*received;
    m_publisher->setVideoPaused(track->cid, track->isUnreceived);
    Log::write(Log::Category::call,
               QStringLiteral("media room: %1 %2: %3")
                   .arg(track->name, track->sid,
                        track->isUnreceived ? QStringLiteral("nobody receives it, paused")
                                            : QStringLiteral("received again, resumed")));
}

QString LiveKitMediaRoom::logName(const LocalTrack &track)
{
    const QString kind = track.source == MediaTrackSource::screenShare ? QStringLiteral("screen share")
        : track.source == MediaTrackSource::camera                     ? QStringLiteral("camera")
                                                                       : QStringLiteral("video");
    return QStringLiteral("the %1 \"%2\" (%3)").arg(kind, track.name, track.cid);
}

// Names the track, so that a camera's line is never taken for a share's.
void LiveKitMediaRoom::logSending(const LocalTrack &track, QSize size, int frameRate, int bitrate, const QString &why)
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

// Gives nothing when no track of ours has this sid, or when the track has no shape in m_bandwidth.
std::optional<LiveKitMediaRoom::VideoSending> LiveKitMediaRoom::videoSending(const QString &sid) const
{
    for (const LocalTrack &track : m_ownTracks) {
        // Without the check for an empty sid, an empty request would match a track whose sid is
        // still empty.
        if (track.sid == sid && !sid.isEmpty()) {
            const std::optional<SendBandwidth::Shape> shape = m_bandwidth.shape(track.cid);
            if (!shape) {
                return std::nullopt;
            }
            // The sender settings are optional on their own: without a publisher the rest is still
            // returned.
            return VideoSending {*shape, m_bandwidth.sentBitrate(track.cid), track.isUnreceived,
                                 m_publisher ? m_publisher->videoSenderSettings(track.cid) : std::nullopt};
        }
    }
    return std::nullopt;
}
