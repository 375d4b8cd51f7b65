#pragma once

#include "platform/livekit/DelayBasedBandwidth.h"
#include "platform/livekit/WebRtcPeer.h"

#include <QHash>
#include <QList>
#include <QSize>
#include <QString>

#include <chrono>
#include <optional>

// How much a publisher connection sends, adapted to what the path to the
// server carries, as Google's congestion control does. Its loss-based half
// reads the server's receiver reports: with more than a tenth of the packets
// lost, the estimate (what is sent now) falls in proportion to the loss;
// below a fiftieth it grows slowly; in between it holds. Where the server gives transport-wide
// feedback, the delay-based half (DelayBasedBandwidth) tells a full path from
// one that loses packets at random, and the estimate is the lower of the two.
// Without that feedback, a path that drops what filled the estimate is taken
// for full, and the estimate then settles a little below what the reports
// imply arrived, so the path's queue drains instead of staying at the edge.
// A voice keeps its bitrate while the path carries it beside every video's
// least; on a narrower path it shares what is left over those leasts evenly
// with the videos, as libwebrtc's allocation does, down to a least of its
// own: a voice held at its bitrate filled a path of a few tens of kbit/s
// alone, and lost its packets in the queue it filled. The videos share what
// the sound leaves, each within its own ceiling; a video given less than it
// wants gives up size or frame rate as its degradation preference says.
class SendBandwidth
{
public:
    enum class Degradation {
        balanced, // size first, frame rate only once the size is halved
        maintainResolution, // frame rate alone
    };
    struct Video
    {
        QSize size;
        int frameRate = 0;
        int ceiling = 0; // bits per second with nothing in the way
        Degradation degradation = Degradation::balanced;
        // Sent in simulcast layers: a balanced one gives up its upper layers
        // (SimulcastLadder::shareBitrate) and keeps its size and frame rate.
        bool isLayered = false;
    };
    struct Voice
    {
        int bitrate = 0; // its encoder's, in bits per second, with nothing in the way
        bool isRedundant = false; // each packet carries the one before it as well (RED)
    };
    struct Shape
    {
        int bitrate = 0;
        QSize size;
        int frameRate = 0;

        bool operator==(const Shape &) const = default;
    };

    // knownPath: what the path to the server was found to carry before (a
    // join again over the same network), in bits per second; the first video
    // starts within it rather than at its ceiling, which would fill a narrow
    // path again until the reports told.
    explicit SendBandwidth(int knownPath = 0);

    void addVideo(const QString &trackId, Video video);
    void addVoice(const QString &trackId, Voice voice);
    void removeTrack(const QString &trackId);
    // What a video may send changed: a simulcast video's layers nobody
    // receives are not sent, and count neither towards what it is short of
    // nor towards what the path is asked to carry. A layer wanted again on a
    // path that carried all that was wanted starts at once, as a new video
    // does; on a narrower path it waits for the estimate to grow.
    void setCeiling(const QString &trackId, int ceiling);

    // One round of reports: the new shape of every video. Rates and growth
    // are measured between the times the reports were taken, whenever they
    // arrive; a round taken too soon after the last one to measure anything
    // by leaves everything as it was.
    QHash<QString, Shape> update(const QList<SendReport> &reports);
    // The server's transport-wide feedback on what was sent since its last.
    // Where it finds the path full, the new shape of every video at once;
    // otherwise none, and it tells on the next round of reports.
    std::optional<QHash<QString, Shape>> onTransportFeedback(const QList<TransportPacket> &packets);

    std::optional<Shape> shape(const QString &trackId) const;
    // The bitrate a voice's encoder is given now.
    std::optional<int> voiceBitrate(const QString &trackId) const;
    // What the track sent over the last round, in bits per second.
    int sentBitrate(const QString &trackId) const { return m_sentBitrates.value(trackId); }
    int estimate() const { return int(m_estimate.value_or(0)); }

    static Shape shapeFor(const Video &video, int bitrate);

private:
    static double adjusted(double estimate, double loss, double sent, double arrived, std::chrono::milliseconds elapsed,
                           bool drainsWhenFull);
    double ceiling() const;
    double leastEstimate() const;
    enum class VoiceLevel { least, most, given };
    double soundAt(VoiceLevel level) const;
    int encoderBitrate(const Voice &voice) const;
    double lossOf(const QList<SendReport> &reports, const QHash<QString, quint64> &packetsSent);
    bool measure(const QList<SendReport> &reports, QHash<QString, quint64> &packetsSent);
    QHash<QString, Shape> shapes() const;
    int videoCeilings() const;
    int bitrateOf(const Video &video) const;

    QHash<QString, Video> m_videos;
    QHash<QString, Voice> m_voices;
    struct Count
    {
        quint64 bytes = 0;
        std::chrono::microseconds takenAt {0};
        quint64 packets = 0;
    };
    QHash<QString, Count> m_counts;
    std::optional<std::chrono::microseconds> m_lastRound;
    QHash<QString, qint64> m_packetsLost;
    QHash<QString, int> m_sentBitrates;
    int m_audioBitrate = 0; // all sound sent over the last round
    int m_otherSoundBitrate = 0; // of it, what no voice sent
    std::optional<double> m_lossBased;
    std::optional<DelayBasedBandwidth> m_delayBased;
    std::optional<double> m_estimate; // the lower of the two
    int m_knownPath = 0;
};
