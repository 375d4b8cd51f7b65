#include "platform/localmedia/LocalMedia.h"
#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include "support/Await.h"
#include "support/HangGuard.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

const DeviceOption kTestCamera {TestDeviceSource::kCameraId, QStringLiteral("Test pattern"), false};
const DeviceOption kTestMicrophone {TestDeviceSource::kMicrophoneId, QStringLiteral("Test tone"), true};
const DeviceOption kTestSpeaker {TestDeviceSource::kSpeakerId, QStringLiteral("Test speaker"), true};
// The test tone: a sine at 0.3 of full scale.
const double kToneLevel = 0.3 / std::sqrt(2.0);
const MediaCameraCapture kSmallCapture {QString(), QSize(320, 180), 30};

// A tone of 0.3 of full scale, as PCM, for pushing into the playout.
QByteArray toneChunk(int samples)
{
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    auto *data = reinterpret_cast<std::int16_t *>(pcm.data());
    for (int i = 0; i < samples; ++i) {
        data[i] = std::int16_t(0.3 * 32767 * std::sin(2 * M_PI * 440 * i / LocalMedia::kSampleRate));
    }
    return pcm;
}

// Pushes the tone into a key in real time for that long.
void playTone(LocalMedia &media, const QString &key, int milliseconds)
{
    const QByteArray chunk = toneChunk(LocalMedia::kSampleRate / 100);
    for (int elapsed = 0; elapsed < milliseconds; elapsed += 10) {
        media.pushRemoteAudio(key, chunk);
        QTest::qWait(10);
    }
}

// Voices pushed into the playout in real time, each from a thread of its own
// as received streams are, until they stop or go.
class Voices
{
public:
    Voices(LocalMedia &media, const QStringList &keys)
    {
        for (const QString &key : keys) {
            m_threads.emplace_back([this, &media, key] {
                const QByteArray chunk = toneChunk(LocalMedia::kSampleRate / 50);
                while (m_arriving) {
                    media.pushRemoteAudio(key, chunk);
                    std::this_thread::sleep_for(20ms);
                }
            });
        }
    }

    ~Voices() { stop(); }

    void stop()
    {
        m_arriving = false;
        for (std::thread &thread : m_threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    std::atomic<bool> m_arriving = true;
    std::vector<std::thread> m_threads;
};

// A pipe nobody reads, as the output of a sound server that hangs: it holds
// well under a second of sound.
class StuckOutput
{
public:
    StuckOutput() { m_valid = pipe2(m_ends, O_NONBLOCK | O_CLOEXEC) == 0; }
    ~StuckOutput()
    {
        if (m_valid) {
            close(m_ends[0]);
            close(m_ends[1]);
        }
    }
    StuckOutput(const StuckOutput &) = delete;
    StuckOutput &operator=(const StuckOutput &) = delete;

    QString launchLine() const { return QStringLiteral("fdsink fd=%1").arg(m_ends[1]); }
    bool isFull() const
    {
        int bytes = 0;
        return m_valid && ioctl(m_ends[0], FIONREAD, &bytes) == 0 && bytes > 50000;
    }

private:
    int m_ends[2] = {-1, -1};
    bool m_valid = false;
};

class LocalMediaTest : public ::testing::Test
{
protected:
    ListedDeviceSource computer;
    std::unique_ptr<LocalMedia> media;

    void SetUp() override
    {
        computer.setCameras({kTestCamera});
        computer.setAudioInputs({kTestMicrophone});
        computer.setAudioOutputs({kTestSpeaker});
        media = std::make_unique<LocalMedia>(computer);
    }
};

} // namespace

TEST(TestDevices, JoinTheComputersListsAndFollowItsDevices)
{
    const DeviceOption webcam {QStringLiteral("/dev/video0"), QStringLiteral("Webcam"), false};
    const DeviceOption headset {QStringLiteral("alsa_input.headset"), QStringLiteral("Headset"), true};
    ListedDeviceSource computer;
    TestDeviceSource always(computer, TestDeviceSource::Offer::always);
    TestDeviceSource whereMissing(computer, TestDeviceSource::Offer::whereMissing);
    QSignalSpy changes(&always, &DeviceSource::devicesChanged);

    // Nothing connected: the test devices are all there is, and the audio
    // ones stand in as the defaults.
    EXPECT_EQ(always.cameras(), QList<DeviceOption> {kTestCamera});
    EXPECT_EQ(always.audioInputs().value(0).id, TestDeviceSource::kMicrophoneId);
    EXPECT_TRUE(always.audioInputs().value(0).isSystemDefault);
    EXPECT_EQ(whereMissing.cameras().size(), 1);

    computer.setCameras({webcam});
    computer.setAudioInputs({headset});
    ASSERT_TRUE(changes.wait(2000));
    EXPECT_EQ(always.cameras(), QList<DeviceOption>({webcam, kTestCamera}));
    EXPECT_EQ(always.audioInputs(), QList<DeviceOption>({headset, {kTestMicrophone.id, kTestMicrophone.name, false}}))
        << "a real default keeps its place";
    EXPECT_EQ(whereMissing.cameras(), QList<DeviceOption> {webcam});
    EXPECT_EQ(whereMissing.audioInputs(), QList<DeviceOption> {headset});
    EXPECT_EQ(whereMissing.audioOutputs().value(0).id, TestDeviceSource::kSpeakerId);

    computer.setCameras({});
    ASSERT_TRUE(changes.wait(2000));
    EXPECT_EQ(always.cameras(), QList<DeviceOption> {kTestCamera});
    EXPECT_EQ(whereMissing.cameras(), QList<DeviceOption> {kTestCamera});
}

TEST_F(LocalMediaTest, TheCameraDeliversUprightFramesOfTheAskedSizeUntilItIsTurnedOff)
{
    EXPECT_EQ(media->cameraTrack(), nullptr);
    await(media->startCamera(kSmallCapture));
    QPointer<MediaVideoTrack> track = media->cameraTrack();
    ASSERT_TRUE(track);
    QImage frame;
    QObject::connect(track, &MediaVideoTrack::frameRendered, track,
                     [&frame](const QImage &rendered) { frame = rendered; });
    ASSERT_TRUE(QTest::qWaitFor([&frame] { return !frame.isNull(); }, 5000));
    EXPECT_EQ(frame.size(), QSize(320, 180));
    EXPECT_EQ(track->dimensions(), QSize(320, 180));

    media->stopCamera();
    EXPECT_EQ(media->cameraTrack(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&track] { return !track; }, 2000)) << "the track goes with the camera";
}

// A camera that can give the asked size is opened at it: a pattern of single
// pixels arrives sharp, each pixel the opposite of its neighbours, where a
// picture taken at another size and scaled would blur them into grey.
TEST_F(LocalMediaTest, TheCameraIsOpenedAtTheAskedSizeRatherThanScaledToIt)
{
    media->replaceSourceForTests(kTestCamera.id, QStringLiteral("videotestsrc is-live=true pattern=checkers-1"));
    await(media->startCamera(kSmallCapture));
    QPointer<MediaVideoTrack> track = media->cameraTrack();
    ASSERT_TRUE(track);
    QImage frame;
    QObject::connect(track, &MediaVideoTrack::frameRendered, track,
                     [&frame](const QImage &rendered) { frame = rendered; });
    ASSERT_TRUE(QTest::qWaitFor([&frame] { return !frame.isNull(); }, 5000));
    ASSERT_EQ(frame.size(), kSmallCapture.dimensions);
    int blurred = 0;
    for (int y = 1; y < frame.height(); ++y) {
        for (int x = 1; x < frame.width(); ++x) {
            const int here = qGreen(frame.pixel(x, y));
            const bool sharp = std::abs(here - qGreen(frame.pixel(x - 1, y))) > 128
                && std::abs(here - qGreen(frame.pixel(x, y - 1))) > 128;
            blurred += sharp ? 0 : 1;
        }
    }
    EXPECT_EQ(blurred, 0) << "of " << (frame.width() - 1) * (frame.height() - 1) << " pixels";
}

TEST_F(LocalMediaTest, TheChosenDeviceFallsBackToTheDefaultAndAMissingChoiceIsRefused)
{
    const DeviceOption second {QStringLiteral("plendix-test-camera-2"), QStringLiteral("Second"), false};
    media->replaceSourceForTests(second.id, QStringLiteral("videotestsrc is-live=true pattern=snow"));
    computer.setCameras({second, kTestCamera});
    QTest::qWait(0);

    // No camera is marked as the default: the first stands in.
    await(media->startCamera(kSmallCapture));
    EXPECT_TRUE(media->cameraTrack());

    MediaCameraCapture gone = kSmallCapture;
    gone.deviceId = QStringLiteral("/dev/unplugged");
    EXPECT_THROW(await(media->startCamera(gone)), MediaRoomError);
    EXPECT_EQ(media->cameraTrack(), nullptr);

    media->setAudioInputDevice(QStringLiteral("unplugged-microphone"));
    EXPECT_THROW(await(media->startMicrophone()), MediaRoomError);
    media->setAudioInputDevice({});
    await(media->startMicrophone());
    EXPECT_TRUE(media->isMicrophoneOpen());

    computer.setCameras({});
    QTest::qWait(0);
    EXPECT_THROW(await(media->startCamera(kSmallCapture)), MediaRoomError);
}

// Each camera that cannot be opened: a start that throws, leaving nothing
// open. It throws as soon as the media engine has given up on the camera, with
// the engine's reason, however long a camera may take to show its first frame.
TEST_F(LocalMediaTest, CamerasThatCannotBeOpenedAreRefusedAtOnceWithTheirReason)
{
    media->setCameraOpeningBound(std::chrono::minutes(10));
    struct Case
    {
        const char *what;
        QString launchLine;
        QString reason;
    };
    const Case cases[] = {
        {"not a camera at all", QStringLiteral("v4l2src device=/dev/null"), QStringLiteral("/dev/null")},
        {"a camera that is not there", QStringLiteral("v4l2src device=/dev/plendix-no-such-camera"),
         QStringLiteral("plendix-no-such-camera")},
        {"a source the media engine lacks", QStringLiteral("nosuchcamerasrc"), QStringLiteral("nosuchcamerasrc")},
        {"a camera that ends before its first frame", QStringLiteral("videotestsrc is-live=true num-buffers=0"),
         QStringLiteral("stopped delivering")},
        {"a camera whose stream is no picture", QStringLiteral("fakesrc is-live=true sizetype=fixed sizemax=4096"),
         QStringLiteral("type of stream")},
    };
    for (const Case &broken : cases) {
        media->replaceSourceForTests(kTestCamera.id, broken.launchLine);
        const MediaRoomError error = awaitError<MediaRoomError>(media->startCamera(kSmallCapture));
        EXPECT_TRUE(error.message().contains(broken.reason)) << broken.what << ": " << error.message().toStdString();
        EXPECT_EQ(media->cameraTrack(), nullptr) << broken.what;
    }
}

TEST_F(LocalMediaTest, TheSystemsMicrophoneAndSpeakerFailCleanlyWithoutASoundServer)
{
    // This machine and CI run no sound server, so the real devices fail.
    computer.setAudioInputs({{QStringLiteral("alsa_input.missing"), QStringLiteral("Microphone"), true}});
    computer.setAudioOutputs({{QStringLiteral("alsa_output.missing"), QStringLiteral("Speaker"), true}});
    QTest::qWait(0);
    QSignalSpy speakerFailures(media.get(), &LocalMedia::speakersFailed);
    EXPECT_THROW(await(media->startMicrophone()), MediaRoomError);
    EXPECT_FALSE(media->isMicrophoneOpen());
    EXPECT_EQ(speakerFailures.size(), 1);

    // A working microphone runs without a playout, and so without an echo to
    // cancel.
    computer.setAudioInputs({kTestMicrophone});
    QTest::qWait(0);
    await(media->startMicrophone());
    EXPECT_TRUE(media->isMicrophoneOpen());
    media->addRemoteAudio(QStringLiteral("TR_1"));
    playTone(*media, QStringLiteral("TR_1"), 50);
    EXPECT_EQ(media->playoutLevel(QStringLiteral("TR_1")), 0.0);
}

TEST_F(LocalMediaTest, ADeviceThatVanishesMidCallEndsWithItsNotice)
{
    media->replaceSourceForTests(kTestCamera.id, QStringLiteral("videotestsrc is-live=true num-buffers=10"));
    media->replaceSourceForTests(kTestMicrophone.id, QStringLiteral("audiotestsrc is-live=true num-buffers=10"));
    QSignalSpy cameraFailures(media.get(), &LocalMedia::cameraFailed);
    QSignalSpy microphoneFailures(media.get(), &LocalMedia::microphoneFailed);
    await(media->startCamera(kSmallCapture));
    // The microphone opens in the background, and the camera may end while
    // it does.
    await(media->startMicrophone());

    ASSERT_TRUE(cameraFailures.size() == 1 || cameraFailures.wait(5000));
    EXPECT_EQ(media->cameraTrack(), nullptr);
    ASSERT_TRUE(microphoneFailures.size() == 1 || microphoneFailures.wait(5000));
    EXPECT_FALSE(media->isMicrophoneOpen());
}

TEST_F(LocalMediaTest, AStartThatIsOvertakenLeavesNothingOpen)
{
    // Turned off while opening.
    bool threw = false;
    auto starting = [](LocalMedia *media, bool *threw) -> QCoro::Task<> {
        try {
            co_await media->startCamera(kSmallCapture);
        } catch (const MediaRoomError &) {
            *threw = true;
        }
    };
    starting(media.get(), &threw);
    media->stopCamera();
    ASSERT_TRUE(QTest::qWaitFor([&threw] { return threw; }, 5000));
    EXPECT_EQ(media->cameraTrack(), nullptr);

    // Gone while opening: the sanitizer sees nothing left behind.
    threw = false;
    starting(media.get(), &threw);
    media.reset();
    ASSERT_TRUE(QTest::qWaitFor([&threw] { return threw; }, 5000));
}

TEST_F(LocalMediaTest, TheMicrophoneFeedsItsConsumersUnlessMuted)
{
    std::atomic<int> bytes = 0;
    const int handle = media->addMicrophoneConsumer([&bytes](const QByteArray &pcm) { bytes += int(pcm.size()); });
    await(media->startMicrophone());
    ASSERT_TRUE(QTest::qWaitFor([&bytes] { return bytes.load() > LocalMedia::kSampleRate / 5; }, 5000));

    media->setMicrophoneMuted(true);
    QTest::qWait(50);
    const int whenMuted = bytes.load();
    QTest::qWait(200);
    EXPECT_EQ(bytes.load(), whenMuted);
    EXPECT_TRUE(media->isMicrophoneOpen()) << "muted, the device stays open";

    media->setMicrophoneMuted(false);
    ASSERT_TRUE(QTest::qWaitFor([&bytes, whenMuted] { return bytes.load() > whenMuted; }, 5000));
    media->removeMicrophoneConsumer(handle);
    const int whenRemoved = bytes.load();
    QTest::qWait(200);
    EXPECT_EQ(bytes.load(), whenRemoved);
}

TEST_F(LocalMediaTest, ReceivedAudioPlaysAtItsVolumeAndNotWhileDeafened)
{
    const QString key = QStringLiteral("TR_000001");
    media->addRemoteAudio(key);
    playTone(*media, key, 400);
    EXPECT_NEAR(media->playoutLevel(key), kToneLevel, kToneLevel * 0.15);
    EXPECT_NEAR(media->playoutLevel(), kToneLevel, kToneLevel * 0.25);

    media->setRemoteVolume(key, 0.5);
    playTone(*media, key, 400);
    EXPECT_NEAR(media->playoutLevel(key), kToneLevel / 2, kToneLevel * 0.1);

    media->setDeafened(true);
    playTone(*media, key, 400);
    EXPECT_LT(media->playoutLevel(), 0.01);
    media->setDeafened(false);
    playTone(*media, key, 400);
    EXPECT_NEAR(media->playoutLevel(key), kToneLevel / 2, kToneLevel * 0.1) << "the volume comes back with the sound";

    media->removeRemoteAudio(key);
    EXPECT_EQ(media->playoutLevel(key), 0.0);
}

// A person whose sound stops coming (their computer or their path held up)
// takes nobody else's voice with them: the others keep being heard.
TEST_F(LocalMediaTest, AVoiceThatStopsComingHoldsNoOtherBack)
{
    const QString heldUp = QStringLiteral("TR_000001");
    const QString talking = QStringLiteral("TR_000002");
    media->addRemoteAudio(heldUp);
    media->addRemoteAudio(talking);
    playTone(*media, heldUp, 50);
    playTone(*media, talking, 600);
    EXPECT_NEAR(media->playoutLevel(talking), kToneLevel, kToneLevel * 0.15);
    EXPECT_NEAR(media->playoutLevel(), kToneLevel, kToneLevel * 0.25);
}

// Many people talking until leaving or quitting ends them all: that ends at
// once, with the voices still arriving, whether the output takes the sound or
// has stopped taking it (then everything waiting to be played piles up in the
// mixer).
TEST_F(LocalMediaTest, LeavingOrQuittingWithManyVoicesPlayingEndsAtOnce)
{
    constexpr int kVoices = 20;
    struct Case
    {
        const char *what;
        bool outputStops;
        bool quitting;
    };
    const Case cases[] = {
        {"leaving", false, false},
        {"quitting", false, true},
        {"leaving with an output that stopped", true, false},
        {"quitting with an output that stopped", true, true},
    };
    for (const Case &ending : cases) {
        SCOPED_TRACE(ending.what);
        StuckOutput stuckOutput;
        media = std::make_unique<LocalMedia>(computer);
        if (ending.outputStops) {
            media->replaceSourceForTests(kTestSpeaker.id, stuckOutput.launchLine());
        }
        QStringList keys;
        for (int i = 0; i < kVoices; ++i) {
            keys << QStringLiteral("TR_voice_%1").arg(i);
            media->addRemoteAudio(keys.last());
        }
        Voices voices(*media, keys);
        if (!ending.outputStops) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return media->playoutLevel() > kToneLevel; }, 10000));
        } else {
            // The output may stop before the level has been read even once.
            ASSERT_TRUE(QTest::qWaitFor([&stuckOutput] { return stuckOutput.isFull(); }, 10000));
            // Long enough for the voices to fill what the mixer holds.
            QTest::qWait(1000);
        }
        const HangGuard guard(30s, std::string(ending.what) + " with 20 voices playing");
        if (!ending.quitting) {
            for (const QString &key : std::as_const(keys)) {
                media->removeRemoteAudio(key);
            }
        }
        voices.stop();
        media.reset();
    }
}
