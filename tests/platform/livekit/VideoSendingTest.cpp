#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/livekit/LiveKitProtocol.h"
#include "platform/livekit/SendBandwidth.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "support/Await.h"
#include "support/BusyPicture.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"
#include "support/SignallingRelay.h"
#include "support/VideoFrames.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

using namespace std::chrono_literals;

namespace {

// One computer in the call, with these room options.
struct Sender
{
    explicit Sender(MediaRoomOptions options = {})
        : room(&media, std::move(options))
    {
        media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
        media.setCameraOpeningBound(kPatientCameraOpening);
        room.setTimeouts(patientRoomTimeouts());
    }

    QString ownTrack(MediaTrackSource source) const
    {
        for (const MediaTrackPublication &track : room.localParticipant().value_or(MediaParticipant {}).tracks) {
            if (track.source == source) {
                return track.sid;
            }
        }
        return {};
    }

    QPointer<MediaVideoTrack> remoteVideo(MediaTrackSource source) const
    {
        for (const MediaParticipant &participant : room.remoteParticipants()) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (track.source == source) {
                    return track.videoTrack;
                }
            }
        }
        return nullptr;
    }

    bool isPaused(const QString &sid) const
    {
        const std::optional<LiveKitMediaRoom::VideoSending> sending = room.videoSending(sid);
        return sending && sending->isPaused;
    }

    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    LiveKitMediaRoom room;
};

// A camera whose picture keeps its encoder busy, 15 frames a second.
class BusyCamera
{
public:
    BusyCamera()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { track.pushFrame(busyPicture(m_frameNumber++)); });
        m_timer.start(66ms);
    }

    MediaVideoTrack track {QStringLiteral("camera"), MediaTrackSource::camera};

private:
    QTimer m_timer;
    int m_frameNumber = 0;
};

class VideoSendingTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    void join(Sender &sender, const QString &identity) { joinThrough(server.url(), sender, identity); }

    // Joins from inside the impaired network a test runs in
    // (tests/mediaserver/impaired-network): the signalling through a relay
    // on this side, the media from this side's address.
    void joinAcross(const SignallingRelay &relay, Sender &sender, const QString &identity)
    {
        sender.room.pinMediaTo(qEnvironmentVariable("PLENDIX_MEDIA_CLIENT_ADDRESS"));
        joinThrough(relay.url(), sender, identity);
    }

    void joinThrough(const QUrl &url, Sender &sender, const QString &identity)
    {
        const QString token
            = server.control("/token", {{"identity", identity}, {"room", "office"}}).value("token").toString();
        await(sender.room.connectToRoom(url.toString(), token));
        ASSERT_EQ(sender.room.connectionState(), MediaConnectionState::connected);
    }

    MediaServerDouble server;
};

// Bob receives alice's camera of 640×360 across a path that loses 5 % of its
// packets at random both ways (tests/mediaserver/impaired-network, ctest
// livekit_lossy_camera), as busy Wi-Fi does.
class CameraAcrossALossyPathTest : public VideoSendingTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PLENDIX_MEDIA_CLIENT_ADDRESS").isEmpty()) {
            GTEST_SKIP() << "runs across tests/mediaserver/impaired-network --loss 5";
        }
        VideoSendingTest::SetUp();
        relay = std::make_unique<SignallingRelay>(server.url());
        joinAcross(*relay, alice, "alice");
        joinAcross(*relay, bob, "bob");
        await(
            alice.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {640, 360}, .frameRate = 30}));
        ASSERT_TRUE(runUntil([&] { return !bob.remoteVideo(MediaTrackSource::camera).isNull(); }, kRoomPatience));
    }

    std::unique_ptr<SignallingRelay> relay;
    Sender alice;
    Sender bob;
};

} // namespace

// A camera that nobody receives is not encoded or sent; when someone does
// receive it, it comes back opening on a key frame; when they leave, it
// stops again.
// In one layer: the double's pion takes the first packet of each layer of a
// simulcast video to learn its RID, so only a one-layer video's first run
// reaches it opening on the key frame it began with (a simulcast layer's
// return is SimulcastSendingTest's).
TEST_F(VideoSendingTest, AVideoNobodyReceivesIsPausedAndResumesOnAKeyFrame)
{
    MediaRoomOptions oneLayer;
    oneLayer.videoPublishing.simulcast = false;
    Sender alice(oneLayer);
    join(alice, "alice");
    await(alice.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15}));
    const QString camera = alice.ownTrack(MediaTrackSource::camera);
    ASSERT_FALSE(camera.isEmpty());
    ASSERT_TRUE(runUntil([&] { return alice.isPaused(camera); }, kRoomPatience)) << "nobody receives it";
    // Nothing more reaches the server: its count stands still for a while.
    int received = -1;
    QElapsedTimer standingStill;
    ASSERT_TRUE(runUntil(
        [&] {
            const int now = server.participantState("alice").value("packets_received").toObject().value(camera).toInt();
            if (now != received) {
                received = now;
                standingStill.start();
            }
            return standingStill.elapsed() > 1500;
        },
        kRoomPatience))
        << "the camera's packets go on arriving";

    Sender bob;
    join(bob, "bob");
    ASSERT_TRUE(seesVideoFrames([&] { return bob.remoteVideo(MediaTrackSource::camera); }, 5, kRoomPatience));
    EXPECT_FALSE(alice.isPaused(camera));
    // The double counts a run of video after a second or more without any.
    const QJsonObject runs = server.participantState("alice").value("video_runs").toObject().value(camera).toObject();
    EXPECT_GE(runs.value("runs").toInt(), 2) << "the camera fell silent while nobody received it";
    EXPECT_GE(runs.value("on_keyframe").toInt(), 2) << "and came back on a key frame";

    await(bob.room.disconnectFromRoom());
    EXPECT_TRUE(runUntil([&] { return alice.isPaused(camera); }, kRoomPatience)) << "nobody receives it again";
}

// Whether anyone receives a one-layer video: any quality on, in our codec's
// list, else in the older list; nothing listed says nothing.
TEST(VideoReceivedNotice, AnyQualityOnMeansReceived)
{
    const auto quality = [](livekit::VideoQuality which, bool enabled) {
        livekit::SubscribedQuality listed;
        listed.set_quality(which);
        listed.set_enabled(enabled);
        return listed;
    };
    struct Case
    {
        const char *what;
        QList<livekit::SubscribedQuality> vp8;
        QList<livekit::SubscribedQuality> h264;
        QList<livekit::SubscribedQuality> older;
        std::optional<bool> received;
    };
    const Case cases[] = {
        {"high alone", {quality(livekit::LOW, false), quality(livekit::HIGH, true)}, {}, {}, true},
        {"all off", {quality(livekit::LOW, false), quality(livekit::MEDIUM, false)}, {}, {}, false},
        {"another codec's", {}, {quality(livekit::LOW, true)}, {quality(livekit::LOW, false)}, false},
        {"the older list", {}, {}, {quality(livekit::MEDIUM, true)}, true},
        {"ours before the older", {quality(livekit::LOW, false)}, {}, {quality(livekit::LOW, true)}, false},
        {"nothing listed", {}, {quality(livekit::LOW, true)}, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        livekit::SubscribedQualityUpdate update;
        update.set_track_sid("TR_camera");
        for (const auto &[codec, qualities] : {std::pair {"VP8", c.vp8}, std::pair {"h264", c.h264}}) {
            livekit::SubscribedCodec *listed = update.add_subscribed_codecs();
            listed->set_codec(codec);
            for (const livekit::SubscribedQuality &entry : qualities) {
                *listed->add_qualities() = entry;
            }
        }
        for (const livekit::SubscribedQuality &entry : c.older) {
            *update.add_subscribed_qualities() = entry;
        }
        EXPECT_EQ(LiveKitProtocol::isVideoReceived(update, "vp8"), c.received) << c.what;
    }
}

// Which layers of a simulcast video anyone receives: each quality on in our
// codec's list (else the older list); one left out is received by nobody.
TEST(VideoReceivedNotice, EachLayerIsReceivedWhenItsQualityIsOn)
{
    const QList<int> layers = {livekit::LOW, livekit::MEDIUM, livekit::HIGH};
    const auto noticeOf = [](const char *codec, QList<std::pair<livekit::VideoQuality, bool>> qualities) {
        livekit::SubscribedQualityUpdate update;
        auto *listed = update.add_subscribed_codecs();
        listed->set_codec(codec);
        for (const auto &[quality, enabled] : qualities) {
            livekit::SubscribedQuality *entry = listed->add_qualities();
            entry->set_quality(quality);
            entry->set_enabled(enabled);
        }
        return update;
    };
    EXPECT_EQ(
        LiveKitProtocol::receivedQualities(
            noticeOf("vp8", {{livekit::LOW, true}, {livekit::MEDIUM, false}, {livekit::HIGH, false}}), "vp8", layers),
        QList<bool>({true, false, false}));
    EXPECT_EQ(LiveKitProtocol::receivedQualities(noticeOf("VP8", {{livekit::HIGH, true}, {livekit::LOW, true}}), "vp8",
                                                 layers),
              QList<bool>({true, false, true}));
    EXPECT_EQ(LiveKitProtocol::receivedQualities(noticeOf("h264", {{livekit::HIGH, true}}), "vp8", layers),
              std::nullopt);
    livekit::SubscribedQualityUpdate older;
    livekit::SubscribedQuality *entry = older.add_subscribed_qualities();
    entry->set_quality(livekit::MEDIUM);
    entry->set_enabled(true);
    EXPECT_EQ(LiveKitProtocol::receivedQualities(older, "vp8", layers), QList<bool>({false, true, false}));
}

namespace {

// A path of `capacity` bits a second that drops whatever is sent beyond it,
// giving back receiver reports as a server does, one round a second.
struct DroppingPath
{
    int capacity = 0;
    quint64 videoBytes = 0;
    quint64 audioBytes = 0;
    qint64 lost = 0;
    std::chrono::microseconds now {0};

    QList<SendReport> carry(int videoBitrate, int audioBitrate)
    {
        const double offered = videoBitrate + audioBitrate;
        const double loss = offered > capacity ? (offered - capacity) / offered : 0.0;
        videoBytes += quint64(videoBitrate / 8);
        audioBytes += quint64(audioBitrate / 8);
        lost += qint64(loss * offered / 8000);
        now += 1s;
        return {{.trackId = "video",
                 .isVideo = true,
                 .bytesSent = videoBytes,
                 .takenAt = now,
                 .fractionLost = loss,
                 .packetsLost = lost,
                 .packetsSent = 0},
                {.trackId = "audio",
                 .isVideo = false,
                 .bytesSent = audioBytes,
                 .takenAt = now,
                 .fractionLost = loss,
                 .packetsLost = lost,
                 .packetsSent = 0}};
    }
};

constexpr int kVoice = 40'000;

} // namespace

// The video falls below what the path carries, leaving the voice its share;
// once the path carries more it climbs back, slowly, to its ceiling.
TEST(SendBandwidthTest, VideoFollowsThePathAndLeavesTheVoiceItsShare)
{
    SendBandwidth bandwidth;
    bandwidth.addVideo("video", {.size = {640, 360}, .frameRate = 15, .ceiling = 1'200'000});
    DroppingPath path {.capacity = 600'000};
    int video = 1'200'000;
    QList<int> targets;
    for (int round = 0; round < 30; ++round) {
        video = bandwidth.update(path.carry(video, kVoice)).value("video").bitrate;
        targets << video;
    }
    // Settled, it probes a little past the path now and then and falls back.
    const QList<int> settled = targets.mid(10);
    const double mean = std::accumulate(settled.begin(), settled.end(), 0.0) / double(settled.size());
    EXPECT_LT(mean + kVoice, path.capacity) << "below the path, the voice's share left";
    EXPECT_LT(*std::max_element(settled.begin(), settled.end()), path.capacity * 1.1) << "never far above it";
    EXPECT_GT(*std::min_element(settled.begin(), settled.end()), path.capacity / 2) << "nor far below it";

    path.capacity = 5'000'000;
    int rounds = 0;
    for (; video < 1'200'000 && rounds < 60; ++rounds) {
        video = bandwidth.update(path.carry(video, kVoice)).value("video").bitrate;
    }
    EXPECT_EQ(video, 1'200'000);
    EXPECT_GT(rounds, 5) << "it climbs slowly";
}

// On a path too narrow for the voice beside the camera's least, the voice
// gives way too, and the two together fit the path instead of filling its
// queue; on a path that carries the voice beside that least it keeps its
// bitrate, and it is back at it once the path widens.
TEST(SendBandwidthTest, AVoiceGivesWayOnlyOnAPathTooNarrowForItBesideTheVideo)
{
    constexpr int kFullVoice = 32'000;
    const auto voiceSends = [](int bitrate) { return 2 * bitrate + 8'000; }; // RED, and the packets' headers
    struct Case
    {
        int capacity;
        bool voiceGivesWay;
    };
    for (const Case &given : {Case {75'000, true}, Case {160'000, false}}) {
        SendBandwidth bandwidth;
        bandwidth.addVideo("video", {.size = {640, 360}, .frameRate = 30, .ceiling = 539'000, .isLayered = true});
        bandwidth.addVoice("audio", {.bitrate = kFullVoice, .isRedundant = true});
        DroppingPath path {.capacity = given.capacity};
        int video = 539'000;
        int voice = kFullVoice;
        QList<int> voices;
        QList<double> sent;
        for (int round = 0; round < 40; ++round) {
            video = bandwidth.update(path.carry(video, voiceSends(voice))).value("video").bitrate;
            voice = bandwidth.voiceBitrate("audio").value();
            voices << voice;
            sent << video + voiceSends(voice);
        }
        const QList<int> settled = voices.mid(20);
        const double meanSent = std::accumulate(sent.begin() + 20, sent.end(), 0.0) / double(sent.size() - 20);
        SCOPED_TRACE(given.capacity);
        EXPECT_LT(meanSent, given.capacity) << "the two fit the path";
        if (given.voiceGivesWay) {
            EXPECT_LT(*std::max_element(settled.begin(), settled.end()), kFullVoice);
            EXPECT_GE(*std::min_element(settled.begin(), settled.end()), 12'000) << "still wideband speech";
        } else {
            EXPECT_EQ(*std::min_element(settled.begin(), settled.end()), kFullVoice);
        }

        path.capacity = 5'000'000;
        for (int round = 0; round < 60 && voice < kFullVoice; ++round) {
            video = bandwidth.update(path.carry(video, voiceSends(voice))).value("video").bitrate;
            voice = bandwidth.voiceBitrate("audio").value();
        }
        EXPECT_EQ(voice, kFullVoice) << "back once the path widens";
    }
}

// A join again starts the camera within what the path was found to carry,
// not at its ceiling, which would fill a narrow path again until the reports
// told; from there it climbs as the path allows. A first join knows no path.
TEST(SendBandwidthTest, AJoinAgainStartsWithinThePathFoundBefore)
{
    const SendBandwidth::Video camera {.size = {640, 360}, .frameRate = 30, .ceiling = 345'000};
    SendBandwidth first;
    first.addVideo("video", camera);
    EXPECT_EQ(first.shape("video"), (SendBandwidth::Shape {345'000, {640, 360}, 30}));

    SendBandwidth wide(5'000'000);
    wide.addVideo("video", camera);
    EXPECT_EQ(wide.shape("video"), (SendBandwidth::Shape {345'000, {640, 360}, 30})) << "a path wider than the ceiling";

    SendBandwidth again(130'000);
    again.addVideo("video", camera);
    const SendBandwidth::Shape start = again.shape("video").value();
    EXPECT_LT(start.bitrate + kVoice, 130'000) << "within the path, the voice's share left";
    EXPECT_LT(start.size.width(), 640) << "at a size its bitrate carries";

    DroppingPath path {.capacity = 5'000'000};
    int video = start.bitrate;
    for (int round = 0; round < 60 && video < camera.ceiling; ++round) {
        video = again.update(path.carry(video, kVoice)).value("video").bitrate;
    }
    EXPECT_EQ(video, camera.ceiling) << "back to its ceiling on a path that carries it";
}

// Between a fiftieth and a tenth lost the loss-based rule holds; once what
// was sent filled the estimate, the path is full and the estimate settles
// below what arrived.
TEST(SendBandwidthTest, ModestLossHoldsUntilThePathIsFull)
{
    SendBandwidth bandwidth;
    bandwidth.addVideo("video", {.size = {640, 360}, .frameRate = 15, .ceiling = 1'000'000});
    const auto report = [](quint64 bytes, qint64 lost, std::chrono::seconds takenAt) {
        return QList<SendReport> {{.trackId = "video",
                                   .isVideo = true,
                                   .bytesSent = bytes,
                                   .takenAt = takenAt,
                                   .fractionLost = 0.05,
                                   .packetsLost = lost,
                                   .packetsSent = 0}};
    };
    bandwidth.update(report(0, 0, 1s));
    const int full = bandwidth.estimate();
    bandwidth.update(report(37'500, 5, 2s));
    EXPECT_EQ(bandwidth.estimate(), full) << "300 kbit/s sent: the loss is not ours to answer";
    bandwidth.update(report(162'500, 10, 3s));
    const double arrived = (1'000'000 + 48'000) * 0.95;
    EXPECT_LE(bandwidth.estimate(), 0.85 * arrived + 1) << "a full path: below what arrived";
    EXPECT_GE(bandwidth.estimate(), 0.8 * arrived);
}

// Rounds of statistics reach the main thread bunched together after it was
// busy: two taken a second apart are handled 10 ms apart, and one more taken
// right after the second comes too. Rates are what was sent between the
// times the counts were taken, so the camera keeps its size and the voice's
// share stays what it sends.
TEST(SendBandwidthTest, RoundsHandledTogetherAreMeasuredWhenTheyWereTaken)
{
    const SendBandwidth::Video camera {.size = {640, 360}, .frameRate = 30, .ceiling = 345'000};
    SendBandwidth bandwidth;
    bandwidth.addVideo("video", camera);
    const auto round = [](std::chrono::milliseconds takenAt) {
        const auto seconds = std::chrono::duration<double>(takenAt).count();
        const auto sent = [&](QString trackId, int bitrate) {
            return SendReport {.trackId = trackId,
                               .isVideo = trackId == "video",
                               .bytesSent = quint64(seconds * bitrate / 8),
                               .takenAt = takenAt,
                               .fractionLost = std::nullopt,
                               .packetsLost = 0,
                               .packetsSent = 0};
        };
        return QList<SendReport> {sent("video", 300'000), sent("audio", 32'000)};
    };
    for (const std::chrono::milliseconds takenAt : {1000ms, 2000ms, 3000ms, 4000ms, 5000ms, 5010ms}) {
        const SendBandwidth::Shape shape = bandwidth.update(round(takenAt)).value("video");
        EXPECT_EQ(shape, (SendBandwidth::Shape {345'000, {640, 360}, 30})) << "taken at " << takenAt.count() << " ms";
        EXPECT_NEAR(bandwidth.sentBitrate("video"), takenAt > 1000ms ? 300'000 : 0, 1000);
    }
}

// A video given less than half its ceiling gives way: a camera shrinks
// before it slows, a share keeps its size and slows; a camera in layers
// leaves its upper layers out instead, and a share in layers slows as well.
TEST(SendBandwidthTest, VideosGiveWayAsTheirPreferenceSays)
{
    using Degradation = SendBandwidth::Degradation;
    const SendBandwidth::Video camera {.size = {640, 360}, .frameRate = 30, .ceiling = 1'000'000};
    const SendBandwidth::Video share {
        .size = {1280, 720}, .frameRate = 15, .ceiling = 1'000'000, .degradation = Degradation::maintainResolution};
    const SendBandwidth::Video layeredCamera {
        .size = {640, 360}, .frameRate = 30, .ceiling = 1'000'000, .isLayered = true};
    const SendBandwidth::Video layeredShare {.size = {1280, 720},
                                             .frameRate = 15,
                                             .ceiling = 1'000'000,
                                             .degradation = Degradation::maintainResolution,
                                             .isLayered = true};
    struct Case
    {
        SendBandwidth::Video video;
        int bitrate;
        SendBandwidth::Shape shape;
    };
    const Case cases[] = {
        {camera, 1'000'000, {1'000'000, {640, 360}, 30}}, {camera, 500'000, {500'000, {640, 360}, 30}},
        {camera, 400'000, {400'000, {480, 270}, 30}},     {camera, 200'000, {200'000, {320, 180}, 30}},
        {camera, 60'000, {60'000, {320, 180}, 14}},       {share, 400'000, {400'000, {1280, 720}, 12}},
        {share, 50'000, {50'000, {1280, 720}, 2}},        {layeredCamera, 60'000, {60'000, {640, 360}, 30}},
        {layeredShare, 50'000, {50'000, {1280, 720}, 2}},
    };
    for (const Case &c : cases) {
        const SendBandwidth::Shape shape = SendBandwidth::shapeFor(c.video, c.bitrate);
        EXPECT_EQ(shape, c.shape) << c.bitrate << ": " << shape.size.width() << 'x' << shape.size.height() << ' '
                                  << shape.frameRate;
    }
}

// Across a path capped at 600 kbit/s (tests/mediaserver/impaired-network,
// ctest livekit_capped_path) the camera is sent below the cap and the voice
// still arrives; once the cap is lifted the camera climbs above it again.
TEST_F(VideoSendingTest, VideoFollowsACappedPathAndTheVoiceStillArrives)
{
    if (qEnvironmentVariable("PLENDIX_MEDIA_CLIENT_ADDRESS").isEmpty()) {
        GTEST_SKIP() << "runs across tests/mediaserver/impaired-network --rate 600kbit";
    }
    constexpr int kCap = 600'000;
    SignallingRelay relay(server.url());
    MediaRoomOptions options;
    options.videoPublishing.cameraEncoding = MediaRoomOptions::VideoEncoding {.maxBitrate = 1'200'000};
    Sender alice(options);
    Sender bob;
    joinAcross(relay, alice, "alice");
    joinAcross(relay, bob, "bob");
    await(alice.room.local().setMicrophoneEnabled(true));
    BusyCamera camera;
    const QString video
        = await(alice.room.local().publishVideoTrack(
                    &camera.track, MediaVideoPublishOptions {.dimensions = {640, 360}, .frameRate = 15}))
              .sid;
    const QString voice = alice.ownTrack(MediaTrackSource::microphone);
    const auto sending = [&] { return alice.room.videoSending(video).value_or(LiveKitMediaRoom::VideoSending {}); };
    const auto voiceForwarded
        = [&] { return server.participantState("bob").value("forwarded").toObject().value(voice).toInt(); };
    // Should the voice go unheard, when it stopped being heard tells a path
    // that never carried it from one that broke under the cap.
    QStringList heardEachSecond;
    QTimer listening;
    QObject::connect(&listening, &QTimer::timeout,
                     [&] { heardEachSecond << QString::number(bob.media.playoutLevel(voice), 'f', 3); });
    listening.start(1s);

    // What the camera sent over its last five rounds of reports, on average:
    // a single round's count swings with key frames and the reports' timing.
    QList<int> rounds;
    const auto recentlySent = [&] {
        if (const int sent = sending().sentBitrate; rounds.isEmpty() || rounds.last() != sent) {
            rounds << sent;
        }
        const QList<int> recent = rounds.mid(std::max<qsizetype>(0, rounds.size() - 5));
        return recent.size() < 5 ? 0 : std::accumulate(recent.begin(), recent.end(), 0) / 5;
    };

    ASSERT_TRUE(runUntil(
        [&] {
            const int sent = recentlySent();
            return sent > 0 && sent < kCap && sending().shape.bitrate < kCap;
        },
        90s))
        << "aims at " << sending().shape.bitrate << ", sent " << recentlySent();
    const int forwarded = voiceForwarded();
    EXPECT_TRUE(runUntil([&] { return voiceForwarded() > forwarded + 100; }, 30s)) << "the voice goes on";
    EXPECT_TRUE(runUntil([&] { return bob.media.playoutLevel(voice) > 0.01; }, 30s))
        << "and is heard; bob's level each second " << heardEachSecond.join(' ').toStdString() << "; "
        << bob.room.receivedSound().samples << " samples received, " << bob.room.receivedSound().concealedSamples
        << " concealed; the mix's level " << bob.media.playoutLevel() << "; the double's state for bob "
        << QJsonDocument(server.participantState("bob")).toJson(QJsonDocument::Compact).toStdString();

    const QString doubleSide = "--net=" + qEnvironmentVariable("PLENDIX_MEDIA_DOUBLE_NETNS");
    ASSERT_EQ(
        QProcess::execute("tc", {"qdisc", "del", "dev", qEnvironmentVariable("PLENDIX_MEDIA_CLIENT_DEVICE"), "root"}),
        0);
    ASSERT_EQ(QProcess::execute("nsenter",
                                {doubleSide, "tc", "qdisc", "del", "dev",
                                 qEnvironmentVariable("PLENDIX_MEDIA_DOUBLE_DEVICE"), "root"}),
              0);
    rounds.clear();
    EXPECT_TRUE(runUntil([&] { return recentlySent() > kCap && sending().shape.bitrate > kCap; }, 60s))
        << "aims at " << sending().shape.bitrate << ", sent " << recentlySent();
}

// The camera is received at the size it started at for a whole minute, and
// is given most of its bitrate all along: the loss alone says nothing of a
// full path. An estimate that took it for one gave the camera a little less
// each time it lost, on its way to a thumbnail.
TEST_F(CameraAcrossALossyPathTest, KeepsItsSize)
{
    await(alice.room.local().setMicrophoneEnabled(true));
    const QString video = alice.ownTrack(MediaTrackSource::camera);
    QSize received;
    QObject::connect(bob.remoteVideo(MediaTrackSource::camera), &MediaVideoTrack::frameRendered,
                     [&received](const QImage &frame) { received = frame.size(); });
    // The camera's layers each begin on a key frame of their own, so the
    // first frames may be of a smaller layer than the one the view is sent.
    ASSERT_TRUE(runUntil([&] { return received == QSize(640, 360); }, kRoomPatience))
        << "no picture arrived at its full size; the last at " << received.width() << "x" << received.height();

    const auto sending = [&] { return alice.room.videoSending(video).value_or(LiveKitMediaRoom::VideoSending {}); };
    const int startingBitrate = sending().shape.bitrate;

    // Each size the picture arrived at, and when, and the bitrate the camera
    // was given each second.
    QStringList sizes {QStringLiteral("0 s: 640x360")};
    QList<int> bitrates;
    QTimer everySecond;
    QObject::connect(&everySecond, &QTimer::timeout, [&] { bitrates << sending().shape.bitrate; });
    everySecond.start(1s);
    QElapsedTimer since;
    since.start();
    runUntil(
        [&] {
            const QString size = QStringLiteral("%1x%2").arg(received.width()).arg(received.height());
            if (!sizes.last().endsWith(size)) {
                sizes << QStringLiteral("%1 s: %2").arg(since.elapsed() / 1000).arg(size);
            }
            return false;
        },
        60s);
    QStringList given;
    for (const int bitrate : std::as_const(bitrates)) {
        given << QString::number(bitrate / 1000);
    }
    EXPECT_EQ(received, QSize(640, 360)) << "received " << sizes.join(", ").toStdString();
    const double meanBitrate = std::accumulate(bitrates.begin(), bitrates.end(), 0.0) / double(bitrates.size());
    EXPECT_GE(meanBitrate, 0.75 * startingBitrate)
        << "of " << startingBitrate / 1000 << " kbit/s, the camera was given each second "
        << given.join(' ').toStdString();
}

// A packet the path to the server lost is sent again when the server asks
// for it: otherwise it is missing for every receiver, and a browser shows
// nothing more until the next key frame, seconds later.
TEST_F(CameraAcrossALossyPathTest, WhatTheUplinkLostIsSentAgain)
{
    const QString video = alice.ownTrack(MediaTrackSource::camera);
    const auto countOf = [&](const char *what) {
        return server.participantState("alice").value(what).toObject().value(video).toInt();
    };
    EXPECT_TRUE(runUntil([&] { return countOf("late_on_arrival") >= 20; }, 30s))
        << countOf("late_on_arrival") << " of " << countOf("packets_received") << " packets came late";
}
