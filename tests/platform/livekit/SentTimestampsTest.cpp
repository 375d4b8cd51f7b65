// The RTP timestamps of the sound we send, as the media server receives them:
// a receiver plays by them, so they must count the samples sent, however
// unevenly the microphone hands its sound over.
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/livekit/SampleTimeline.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "support/Await.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"

#include "platform/mediaroom/MediaVideoTrack.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr qint64 kOneMillisecond = 1'000'000;
constexpr qint64 kOpusPacket = 20 * kOneMillisecond;

struct TimelinePush
{
    qint64 pushedAt;
    qint64 samples;
    qint64 expectedStart;
};

} // namespace

TEST(SampleTimelineTest, CountsSamplesThroughJitterAndWholePacketsThroughAStall)
{
    struct Case
    {
        const char *what;
        std::vector<TimelinePush> pushes;
    };
    // 10 ms chunks (480 samples) after a first one pushed at 1 s, so the
    // timeline starts 10 ms before.
    constexpr qint64 kStart = 990 * kOneMillisecond;
    const Case cases[] = {
        {"pushes early and late by up to 30 ms",
         {{1000 * kOneMillisecond, 480, kStart},
          {1035 * kOneMillisecond, 480, kStart + 10 * kOneMillisecond},
          {1036 * kOneMillisecond, 480, kStart + 20 * kOneMillisecond},
          {1031 * kOneMillisecond, 480, kStart + 30 * kOneMillisecond},
          {1090 * kOneMillisecond, 480, kStart + 40 * kOneMillisecond}}},
        // After a stall the chunk ends 248 ms later than its samples say,
        // 12.4 packets: it starts 12 whole packets later, so the packets
        // keep their phase.
        {"a stall",
         {{1000 * kOneMillisecond, 480, kStart},
          {1010 * kOneMillisecond, 480, kStart + 10 * kOneMillisecond},
          {1268 * kOneMillisecond, 480, kStart + 20 * kOneMillisecond + 12 * kOpusPacket},
          {1278 * kOneMillisecond, 480, kStart + 30 * kOneMillisecond + 12 * kOpusPacket}}},
        {"a burst after a short wait is no stall",
         {{1000 * kOneMillisecond, 480, kStart},
          {1090 * kOneMillisecond, 480, kStart + 10 * kOneMillisecond},
          {1091 * kOneMillisecond, 480, kStart + 20 * kOneMillisecond},
          {1092 * kOneMillisecond, 480, kStart + 30 * kOneMillisecond}}},
    };
    for (const Case &c : cases) {
        SampleTimeline timeline(48'000, 960, 100 * kOneMillisecond);
        for (const TimelinePush &step : c.pushes) {
            EXPECT_EQ(timeline.stamp(step.pushedAt, step.samples), step.expectedStart)
                << c.what << ", pushed at " << step.pushedAt;
        }
    }
}

TEST(SampleTimelineTest, ItsTimesReadBackAsTheSamplesTheyCount)
{
    // An RTP payloader reads a time in samples rounded down: every sample
    // count comes back whole, not one short.
    SampleTimeline timeline(48'000, 960, 100 * kOneMillisecond);
    const qint64 start = timeline.stamp(1'000'000'001, 1);
    for (qint64 samples = 1; samples < 2000; ++samples) {
        const qint64 time = start + timeline.durationOf(samples);
        EXPECT_EQ(time * 48'000 / 1'000'000'000 - start * 48'000 / 1'000'000'000, samples);
    }
}

namespace {

// A microphone whose sound reaches the room up to 30 ms late, each chunk by
// its own delay, as a busy computer's sound server hands it over.
const QString kJitteredMicrophone
    = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.3 samplesperbuffer=480 ! "
                     "netsim min-delay=0 max-delay=30 delay-probability=1.0 allow-reordering=false");

struct JitteredSpeaker
{
    JitteredSpeaker()
        : room(&media)
    {
        room.setTimeouts(patientRoomTimeouts());
        media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        media.replaceSourceForTests(TestDeviceSource::kMicrophoneId, kJitteredMicrophone);
    }

    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    LiveKitMediaRoom room;
};

// How often the consecutive packets of the participant's track from that
// source moved their timestamps by each step, as the server counted them.
QMap<qint64, int> timestampSteps(MediaServerDouble &server, const QString &identity, const QString &source)
{
    const QJsonObject state = server.participantState(identity);
    QMap<qint64, int> steps;
    for (const QJsonValue track : state.value("tracks").toArray()) {
        if (track.toObject().value("source").toString() != source) {
            continue;
        }
        const QString sid = track.toObject().value("sid").toString();
        const QJsonObject counted = state.value("timestamp_steps").toObject().value(sid).toObject();
        for (auto step = counted.begin(); step != counted.end(); ++step) {
            steps[step.key() == "other" ? -1 : step.key().toLongLong()] = step.value().toInt();
        }
    }
    return steps;
}

int countOf(const QMap<qint64, int> &steps)
{
    int sum = 0;
    for (const int count : steps) {
        sum += count;
    }
    return sum;
}

std::string describe(const QMap<qint64, int> &steps)
{
    std::string counts;
    for (auto step = steps.cbegin(); step != steps.cend(); ++step) {
        counts += std::to_string(step.key()) + "×" + std::to_string(step.value()) + " ";
    }
    return counts;
}

} // namespace

TEST(SentTimestampsTest, AJitteredMicrophonesPacketsStepByTheirSamples)
{
    MediaServerDouble server;
    ASSERT_TRUE(server.start());
    JitteredSpeaker sender;
    const QString token = server.control("/token", {{"identity", "ana"}, {"room", "office"}}).value("token").toString();
    await(sender.room.connectToRoom(server.url().toString(), token));
    ASSERT_EQ(sender.room.connectionState(), MediaConnectionState::connected);
    await(sender.room.local().setMicrophoneEnabled(true));

    // Ten seconds of 20 ms packets.
    constexpr int kSteps = 500;
    QMap<qint64, int> steps;
    ASSERT_TRUE(runUntil(
        [&] {
            steps = timestampSteps(server, "ana", "MICROPHONE");
            return countOf(steps) >= kSteps;
        },
        kRoomPatience))
        << countOf(steps) << " steps counted";
    const double even = double(steps.value(960)) / countOf(steps);
    EXPECT_GE(even, 0.98) << describe(steps);
}

// A camera's pictures wait for the camera effects, each as long as its own
// work takes: they are sent with the time the camera took them, 90,000 to a
// second, so a test camera's 15 frames a second step by 6,000 (give or take
// the rounding of a frame's time to the clock's), or by whole frames.
TEST(SentTimestampsTest, ACamerasFramesAreStampedWhenTakenNotWhenProcessed)
{
    MediaServerDouble server;
    ASSERT_TRUE(server.start());
    JitteredSpeaker sender;
    sender.media.setCameraOpeningBound(kPatientCameraOpening);
    // Someone receives the camera, or the server would have it paused.
    JitteredSpeaker receiver;
    for (auto [room, identity] : {std::pair {&sender.room, "ana"}, std::pair {&receiver.room, "bo"}}) {
        const QString token
            = server.control("/token", {{"identity", identity}, {"room", "office"}}).value("token").toString();
        await(room->connectToRoom(server.url().toString(), token));
        ASSERT_EQ(room->connectionState(), MediaConnectionState::connected);
    }
    await(sender.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15}));
    ASSERT_NE(sender.media.cameraTrack(), nullptr);
    std::atomic<int> frame = 0;
    sender.media.cameraTrack()->setFrameProcessor([&frame](const QImage &picture) {
        // Effects that take anything from nothing to 30 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(frame++ * 7 % 31));
        return picture;
    });

    constexpr int kFrames = 90;
    QMap<qint64, int> steps;
    const auto betweenFrames = [&steps] {
        QMap<qint64, int> frames = steps;
        frames.remove(0); // between the packets of one frame
        return frames;
    };
    ASSERT_TRUE(runUntil(
        [&] {
            steps = timestampSteps(server, "ana", "CAMERA");
            return countOf(betweenFrames()) >= kFrames;
        },
        kRoomPatience))
        << describe(steps);
    // A frame that comes too soon after the one before is not sent: the
    // step is then two frames.
    const QMap<qint64, int> frames = betweenFrames();
    int whole = 0;
    for (auto step = frames.cbegin(); step != frames.cend(); ++step) {
        const qint64 offFrame = (step.key() + 1) % 6000;
        whole += step.key() > 0 && offFrame <= 2 ? step.value() : 0;
    }
    EXPECT_GE(double(whole) / countOf(frames), 0.95) << describe(frames);
}
