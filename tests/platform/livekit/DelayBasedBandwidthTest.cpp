#include "platform/livekit/DelayBasedBandwidth.h"
#include "platform/livekit/SendBandwidth.h"
#include "platform/livekit/SimulcastLadder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using namespace std::chrono_literals;
using std::chrono::microseconds;

namespace {

constexpr int kPacketBytes = 1200;
constexpr auto kFeedbackInterval = 100ms;

// The path to the server as the feedback tells of it: a queue drained at
// `capacity` bits a second behind a fixed delay, which drops what would wait
// in it longer than 300 ms, as a router's full buffer does; past the queue a
// radio channel loses `randomLoss` of the packets and delays each by a
// millisecond or two of its own.
struct SimulatedPath
{
    double capacity = 0;
    double randomLoss = 0;
    std::mt19937 random {7};
    microseconds queueFreeAt {0};
    microseconds now {0};
    qint64 sentPackets = 0;
    qint64 lostPackets = 0;
    double credit = 0; // packets owed to the rate so far

    // What feedback tells of `bitrate` sent over the next interval, in
    // evenly paced packets.
    QList<TransportPacket> send(double bitrate)
    {
        credit += bitrate * std::chrono::duration<double>(kFeedbackInterval).count() / (kPacketBytes * 8);
        const int count = std::max(1, int(credit));
        credit -= count;
        const microseconds gap = std::chrono::duration_cast<microseconds>(kFeedbackInterval) / count;
        const microseconds drain = microseconds(qint64(kPacketBytes * 8 / capacity * 1e6));
        std::uniform_real_distribution<double> chance(0, 1);
        std::uniform_int_distribution<int> jitter(0, 2000);
        QList<TransportPacket> packets;
        for (int i = 0; i < count; ++i, now += gap) {
            TransportPacket packet {.sentAt = now, .arrivedAt = std::nullopt, .size = kPacketBytes};
            const microseconds start = std::max(now, queueFreeAt);
            ++sentPackets;
            if (start - now > 300ms || chance(random) < randomLoss) {
                ++lostPackets;
            } else {
                queueFreeAt = start + drain;
                packet.arrivedAt = queueFreeAt + 20ms + microseconds(jitter(random));
            }
            packets.append(packet);
        }
        return packets;
    }
};

constexpr double kCeiling = 1'200'000;

// Runs the estimate against the path for `span`: each interval sends at the
// estimate, and takes the feedback on it. The estimates, one per interval.
QList<double> run(DelayBasedBandwidth &bandwidth, SimulatedPath &path, std::chrono::seconds span)
{
    QList<double> estimates;
    for (auto elapsed = 0ms; elapsed < span; elapsed += kFeedbackInterval) {
        bandwidth.onFeedback(path.send(bandwidth.estimate()), kCeiling);
        estimates << bandwidth.estimate();
    }
    return estimates;
}

double mean(const QList<double> &values)
{
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

} // namespace

// A path narrower than what is sent: its queue grows, each group of packets
// takes longer than the one before, and the rate is cut below what arrives
// long before the queue overflows; from there it stays near the path, below
// it on average, so the queue keeps draining.
TEST(DelayBasedBandwidthTest, AFullPathCutsTheRate)
{
    DelayBasedBandwidth bandwidth(kCeiling);
    SimulatedPath path {.capacity = 600'000};
    const QList<double> first = run(bandwidth, path, 5s);
    EXPECT_LT(*std::min_element(first.begin(), first.end()), 600'000) << "cut within five seconds";
    EXPECT_EQ(path.lostPackets, 0) << "before the queue overflowed";

    const QList<double> settled = run(bandwidth, path, 60s);
    EXPECT_LT(mean(settled), 600'000);
    EXPECT_GT(mean(settled), 400'000) << "and not far below it";
    EXPECT_LT(double(path.lostPackets) / double(path.sentPackets), 0.01);
}

// A path wide enough that loses packets at random, as a busy radio channel
// does, with jitter: nothing queues, and the rate stays at its ceiling
// whatever is lost.
TEST(DelayBasedBandwidthTest, RandomLossOnAWidePathKeepsTheRate)
{
    for (const double loss : {0.05, 0.10, 0.20}) {
        DelayBasedBandwidth bandwidth(kCeiling);
        SimulatedPath path {.capacity = 10'000'000, .randomLoss = loss};
        const QList<double> estimates = run(bandwidth, path, 300s);
        EXPECT_EQ(*std::min_element(estimates.begin(), estimates.end()), kCeiling) << loss;
    }
}

// The path narrows to a quarter of what is sent and widens again: the rate
// follows it down within seconds and climbs back to its ceiling once the path
// allows.
TEST(DelayBasedBandwidthTest, AFallingCapIsFollowedDownAndUpAgain)
{
    DelayBasedBandwidth bandwidth(kCeiling);
    SimulatedPath path {.capacity = 2'000'000};
    run(bandwidth, path, 20s);
    EXPECT_EQ(bandwidth.estimate(), kCeiling);

    path.capacity = 300'000;
    const QList<double> narrow = run(bandwidth, path, 30s);
    EXPECT_LT(mean(narrow.mid(50)), 300'000) << "below the path after five seconds";
    EXPECT_GT(mean(narrow.mid(50)), 200'000);

    path.capacity = 2'000'000;
    const QList<double> wide = run(bandwidth, path, 60s);
    EXPECT_EQ(wide.last(), kCeiling) << "back at the ceiling within a minute";
}

// Over five minutes on a path that loses 5 % of its packets at random, the
// server's receiver reports tell the loss of each stream every second and its
// feedback tells that nothing queues: the camera keeps its full size
// throughout. The voice's fifty packets a second lose more than a tenth of
// them in one second of twenty or so; taken alone, each of those seconds cut
// the estimate, which seldom grew back while the loss went on.
TEST(SendBandwidthTest, ACameraOnAPathLosingPacketsAtRandomKeepsItsSize)
{
    const SendBandwidth::Video camera {.size = {640, 360}, .frameRate = 30, .ceiling = 345'000};
    SendBandwidth bandwidth;
    bandwidth.addVideo("video", camera);
    SimulatedPath path {.capacity = 10'000'000, .randomLoss = 0.05};
    std::bernoulli_distribution voiceLost(0.05);
    struct Stream
    {
        quint64 bytes = 0;
        quint64 packets = 0;
        qint64 lost = 0;
    };
    Stream video;
    Stream voice;
    QList<QSize> sizes;
    for (int second = 1; second <= 300; ++second) {
        const int bitrate = bandwidth.shape("video").value().bitrate;
        const qint64 lostBefore = path.lostPackets;
        const qint64 sentBefore = path.sentPackets;
        for (auto elapsed = 0ms; elapsed < 1s; elapsed += kFeedbackInterval) {
            bandwidth.onTransportFeedback(path.send(bitrate));
        }
        video.bytes += quint64(bitrate / 8);
        video.packets += quint64(path.sentPackets - sentBefore);
        video.lost += path.lostPackets - lostBefore;
        int voiceLostNow = 0;
        for (int packet = 0; packet < 50; ++packet) {
            voiceLostNow += voiceLost(path.random) ? 1 : 0;
        }
        voice.bytes += 32'000 / 8;
        voice.packets += 50;
        voice.lost += voiceLostNow;
        const auto report = [&](const char *trackId, const Stream &stream, double fractionLost) {
            return SendReport {.trackId = trackId,
                               .isVideo = trackId == QLatin1String("video"),
                               .bytesSent = stream.bytes,
                               .takenAt = microseconds(second * 1'000'000LL),
                               .fractionLost = fractionLost,
                               .packetsLost = stream.lost,
                               .packetsSent = stream.packets};
        };
        const double videoLoss = double(path.lostPackets - lostBefore) / double(path.sentPackets - sentBefore);
        sizes << bandwidth.update({report("video", video, videoLoss), report("audio", voice, voiceLostNow / 50.0)})
                     .value("video")
                     .size;
    }
    EXPECT_EQ(sizes.count(QSize(640, 360)), sizes.size());
}

namespace {

// A second of a simulcast camera and a voice across the path: the layers
// anyone receives are sent, each at most its own bitrate, and the feedback
// and reports on them handled as they come.
struct LayeredCamera
{
    static constexpr int kVoiceBitrate = 32'000;

    SendBandwidth &bandwidth;
    SimulatedPath &path;
    quint64 videoBytes = 0;
    quint64 voiceBytes = 0;
    int second = 0;

    // For the first `held` of the second the path carries a tenth of a
    // megabit a second, as a busy computer holding the packets would.
    SendBandwidth::Shape send(int mostSent, std::chrono::milliseconds held = 0ms)
    {
        const int sent = std::min(bandwidth.shape("video").value().bitrate, mostSent);
        const double capacity = path.capacity;
        for (auto elapsed = 0ms; elapsed < 1s; elapsed += kFeedbackInterval) {
            path.capacity = elapsed < held ? 100'000 : capacity;
            bandwidth.onTransportFeedback(path.send(sent + kVoiceBitrate));
        }
        path.capacity = capacity;
        videoBytes += quint64(sent / 8);
        voiceBytes += kVoiceBitrate / 8;
        ++second;
        const auto report = [&](const char *trackId, quint64 bytes) {
            return SendReport {.trackId = trackId,
                               .isVideo = trackId == QLatin1String("video"),
                               .bytesSent = bytes,
                               .takenAt = microseconds(second * 1'000'000LL),
                               .fractionLost = 0.0,
                               .packetsLost = 0,
                               .packetsSent = 0};
        };
        return bandwidth.update({report("video", videoBytes), report("audio", voiceBytes)}).value("video");
    }
};

} // namespace

// A simulcast camera whose full layer nobody receives sends its two lower
// layers alone, on a wide path held up for 200 ms every four seconds (a busy
// computer holding its packets): each hold cuts the estimate below what was
// sent, and the camera mostly keeps its size and frame rate. Once someone
// receives the full layer again, that is given its bitrate at once. Measured
// against all three layers, what the lower two sent was little more than
// half of what the camera wanted, and a cut below it shrank the camera until
// the estimate had climbed back, which it had not before the next hold.
TEST(SendBandwidthTest, ASimulcastCameraIsJudgedByTheLayersItSends)
{
    const QList<SimulcastLadder::Layer> layers = SimulcastLadder::layersFor({640, 360}, 345'600);
    ASSERT_EQ(layers.size(), 3);
    const int lower = layers[0].bitrate + layers[1].bitrate;
    const int all = SimulcastLadder::totalBitrate(layers);
    SendBandwidth bandwidth;
    bandwidth.addVideo("video", {.size = {640, 360}, .frameRate = 30, .ceiling = all});
    bandwidth.setCeiling("video", lower);
    SimulatedPath path {.capacity = 10'000'000};
    LayeredCamera camera {.bandwidth = bandwidth, .path = path};
    int atItsShape = 0;
    int cuts = 0;
    for (int second = 0; second < 60; ++second) {
        const int before = bandwidth.estimate();
        const SendBandwidth::Shape shape = camera.send(lower, second % 4 == 3 ? 200ms : 0ms);
        cuts += bandwidth.estimate() < before ? 1 : 0;
        atItsShape += shape.size == QSize(640, 360) && shape.frameRate == 30 ? 1 : 0;
    }
    EXPECT_GE(cuts, 10) << "the holds were found";
    EXPECT_GE(atItsShape, 50) << "seconds of 60 at 640x360, 30 frames a second";
    bandwidth.setCeiling("video", all);
    EXPECT_GE(bandwidth.shape("video").value().bitrate, 0.95 * all) << "the full layer wanted again on a wide path";

    SendBandwidth narrow;
    narrow.addVideo("video", {.size = {640, 360}, .frameRate = 30, .ceiling = all});
    narrow.setCeiling("video", lower);
    SimulatedPath narrowPath {.capacity = 150'000};
    LayeredCamera narrowCamera {.bandwidth = narrow, .path = narrowPath};
    for (int second = 0; second < 30; ++second) {
        narrowCamera.send(lower);
    }
    const int before = narrow.estimate();
    ASSERT_LT(before, lower) << "the narrow path was found";
    narrow.setCeiling("video", all);
    EXPECT_LE(narrow.estimate(), before) << "a path found narrower than the lower layers is not asked for more";
}

namespace {

// The path of a call whose voice and camera share one narrow queue, as a
// capped uplink is: every packet takes its bytes and some 60 of headers off
// the capacity, and waits at most 100 ms before the queue drops it. The voice
// sends 80 bytes of sound every 20 ms; the camera its bitrate in packets of
// up to 1,200 bytes, paced over the 100 ms between feedback messages.
struct SharedPath
{
    static constexpr int kHeaderBytes = 60;
    static constexpr int kVoiceBytes = 80;
    static constexpr auto kVoiceEvery = 20ms;

    double capacity = 0;
    microseconds queueFreeAt {0};
    microseconds now {0};
    qint64 voiceSent = 0;
    qint64 voiceLost = 0;
    qint64 videoSent = 0;
    qint64 videoLost = 0;
    quint64 videoBytes = 0;
    double credit = 0;

    bool enqueue(TransportPacket &packet)
    {
        const microseconds start = std::max(packet.sentAt, queueFreeAt);
        if (start - packet.sentAt > 100ms) {
            return false;
        }
        queueFreeAt = start + microseconds(qint64((packet.size + kHeaderBytes) * 8 / capacity * 1e6));
        packet.arrivedAt = queueFreeAt + 20ms;
        return true;
    }

    QList<TransportPacket> send(double videoBitrate)
    {
        credit += videoBitrate * std::chrono::duration<double>(kFeedbackInterval).count() / 8;
        QList<TransportPacket> packets;
        const microseconds until = now + kFeedbackInterval;
        const int videoPackets = int(std::ceil(credit / kPacketBytes));
        const microseconds videoGap = videoPackets > 0 ? microseconds(kFeedbackInterval) / videoPackets : until - now;
        microseconds nextVideo = now;
        for (microseconds voiceAt = now; voiceAt < until; voiceAt += kVoiceEvery) {
            TransportPacket voice {.sentAt = voiceAt, .arrivedAt = std::nullopt, .size = kVoiceBytes};
            ++voiceSent;
            voiceLost += enqueue(voice) ? 0 : 1;
            packets.append(voice);
            for (; nextVideo < voiceAt + kVoiceEvery && credit >= 1; nextVideo += videoGap) {
                const int bytes = int(std::min<double>(credit, kPacketBytes));
                credit -= bytes;
                TransportPacket video {.sentAt = nextVideo, .arrivedAt = std::nullopt, .size = bytes};
                ++videoSent;
                videoBytes += quint64(bytes);
                videoLost += enqueue(video) ? 0 : 1;
                packets.append(video);
            }
        }
        std::sort(packets.begin(), packets.end(),
                  [](const TransportPacket &one, const TransportPacket &other) { return one.sentAt < other.sentAt; });
        now = until;
        return packets;
    }
};

} // namespace

// A call's uplink capped at 600 kbit/s falls to 75 (its share of a cap two
// people's calls share) for seven seconds and comes back. Once the estimate
// has followed it down, the camera sends no more than what the voice leaves
// of the path, so the voice's packets are not dropped from its queue; once
// the path is back, the camera is given its ceiling again. Holding the
// camera at a floor above the narrowed path's share kept its queue full and
// dropped a third of the voice, which a listener hears as gaps; so did a cut
// to what arrived over the second the path narrowed in, from where only loss
// could lower the estimate further (a full queue that drops what it cannot
// hold grows its delay no more), and did so from the loss-based half's own
// figure, still at the ceiling.
TEST(SendBandwidthTest, AFallingCapLeavesTheVoiceItsShare)
{
    const SendBandwidth::Video camera {.size = {640, 360}, .frameRate = 30, .ceiling = 345'600};
    SendBandwidth bandwidth;
    bandwidth.addVideo("video", camera);
    SharedPath path {.capacity = 600'000};
    const auto second = [&](int at) {
        const qint64 voiceBefore = path.voiceSent;
        const qint64 voiceLostBefore = path.voiceLost;
        const qint64 videoBefore = path.videoSent;
        const qint64 videoLostBefore = path.videoLost;
        // Feedback that finds the path full shapes the camera at once.
        for (auto elapsed = 0ms; elapsed < 1s; elapsed += kFeedbackInterval) {
            bandwidth.onTransportFeedback(path.send(bandwidth.shape("video").value().bitrate));
        }
        const auto report = [&](const char *trackId, quint64 bytes, quint64 packets, qint64 lost, double fraction) {
            return SendReport {.trackId = trackId,
                               .isVideo = trackId == QLatin1String("video"),
                               .bytesSent = bytes,
                               .takenAt = microseconds(at * 1'000'000LL),
                               .fractionLost = fraction,
                               .packetsLost = lost,
                               .packetsSent = packets};
        };
        const double voiceLoss = double(path.voiceLost - voiceLostBefore) / double(path.voiceSent - voiceBefore);
        const double videoLoss
            = double(path.videoLost - videoLostBefore) / double(std::max<qint64>(1, path.videoSent - videoBefore));
        bandwidth.update({report("video", path.videoBytes, quint64(path.videoSent), path.videoLost, videoLoss),
                          report("audio", quint64(path.voiceSent * SharedPath::kVoiceBytes), quint64(path.voiceSent),
                                 path.voiceLost, voiceLoss)});
    };
    int at = 0;
    while (at < 20) {
        second(++at);
    }
    EXPECT_EQ(path.voiceLost, 0) << "on the wide path";

    path.capacity = 75'000;
    for (int narrow = 0; narrow < 2; ++narrow) {
        second(++at);
    }
    const qint64 voiceSent = path.voiceSent;
    const qint64 voiceLost = path.voiceLost;
    for (int narrow = 2; narrow < 7; ++narrow) {
        second(++at);
    }
    const double lostWhileNarrow = double(path.voiceLost - voiceLost) / double(path.voiceSent - voiceSent);
    EXPECT_LT(lostWhileNarrow, 0.01) << "of the voice lost once the estimate had followed the path down; the camera "
                                     << "was given " << bandwidth.shape("video").value().bitrate / 1000 << " kbit/s";
    EXPECT_GT(bandwidth.shape("video").value().bitrate, 0) << "the camera still sends";

    path.capacity = 600'000;
    for (int wide = 0; wide < 60; ++wide) {
        second(++at);
    }
    EXPECT_EQ(bandwidth.shape("video").value().bitrate, camera.ceiling) << "back at its ceiling within a minute";
}
