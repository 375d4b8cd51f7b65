// A sound server that accepts connections and never answers, as a hung one
// (stopped, or deadlocked) does: Qt Multimedia and GStreamer's pulse elements
// wait half a minute on it. The process talks to that server only: the
// environment names it before anything here reaches the sound system.
#include "call/SoundCuePlayer.h"
#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/SystemDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "roomaudio/RoomAudioListener.h"

#include "support/Await.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Far beyond a turn of the event loop under the sanitizers on a loaded
// machine (where a pipeline's first use of an element also loads its plugin
// on the main thread, some hundreds of milliseconds), far below the sound
// system's half a minute.
constexpr auto kLongestTurn = 1s;

class HungSoundServer
{
public:
    HungSoundServer()
    {
        const QByteArray folder = m_folder.path().toLocal8Bit();
        const QByteArray path = folder + "/native";
        m_listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::copy_n(path.constData(), std::min<qsizetype>(path.size(), sizeof(address.sun_path) - 1), address.sun_path);
        if (bind(m_listening, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
            || listen(m_listening, 64) != 0) {
            ADD_FAILURE() << "cannot listen on " << path.constData();
        }
        qputenv("PULSE_SERVER", "unix:" + path);
        // Nothing of the user's own sound setup is read or written.
        qputenv("PULSE_RUNTIME_PATH", folder);
        qputenv("PULSE_COOKIE", folder + "/cookie");
        qputenv("PULSE_CLIENTCONFIG", folder + "/client.conf");
        m_accepting = std::thread([this] { accept(); });
    }

    ~HungSoundServer()
    {
        shutdown(m_listening, SHUT_RDWR);
        m_accepting.join();
        close(m_listening);
        dropClients();
    }

    // The clients waiting now learn at once that the server is gone; those
    // that connect later wait again.
    void dropClients()
    {
        std::lock_guard guard(m_lock);
        for (const int client : m_clients) {
            close(client);
        }
        m_clients.clear();
    }

private:
    void accept()
    {
        while (true) {
            const int client = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                return;
            }
            std::lock_guard guard(m_lock);
            m_clients.push_back(client);
        }
    }

    QTemporaryDir m_folder;
    int m_listening = -1;
    std::thread m_accepting;
    std::mutex m_lock;
    std::vector<int> m_clients;
};

// The longest the main thread went without turning its event loop.
class Heartbeat
{
public:
    Heartbeat()
    {
        QObject::connect(&m_tick, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, std::chrono::milliseconds(m_sinceLast.restart())); });
        m_sinceLast.start();
        m_tick.start(10ms);
    }

    std::chrono::milliseconds longestGap()
    {
        return std::max(m_longest, std::chrono::milliseconds(m_sinceLast.elapsed()));
    }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceLast;
    std::chrono::milliseconds m_longest {0};
};

// The media engine starts, and loads the elements a microphone and a playout
// are made of, once in a process, on the thread that first builds a pipeline:
// a second and more of work of its own under the sanitizers on a loaded
// machine, which waits on no sound server. It is done before anything is
// measured, through the test devices, which never reach the sound server.
void startTheMediaEngine()
{
    ListedDeviceSource none;
    TestDeviceSource testDevices(none, TestDeviceSource::Offer::always);
    LocalMedia media(testDevices);
    await(media.startMicrophone());
    media.addRemoteAudio(QStringLiteral("warming"));
}

class SoundServerHang : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new HungSoundServer;
        startTheMediaEngine();
    }

    static void TearDownTestSuite()
    {
        // What still waits on it ends now, before the process does.
        server->dropClients();
        runUntil([] { return false; }, 1s);
        delete server;
        server = nullptr;
    }

    static inline HungSoundServer *server = nullptr;
};

// A device the pulse elements open by name.
const DeviceOption kPulseMicrophone {QStringLiteral("plendix.hung.input"), QStringLiteral("Microphone"), true};
const DeviceOption kPulseSpeaker {QStringLiteral("plendix.hung.output"), QStringLiteral("Speaker"), true};

} // namespace

TEST_F(SoundServerHang, DeviceListsAreReadWithoutHoldingTheMainThread)
{
    SystemDeviceSource devices;
    Heartbeat heartbeat;

    QElapsedTimer reading;
    reading.start();
    EXPECT_TRUE(devices.audioInputs().isEmpty());
    EXPECT_TRUE(devices.audioOutputs().isEmpty());
    EXPECT_TRUE(devices.cameras().isEmpty());
    EXPECT_LT(std::chrono::milliseconds(reading.elapsed()), kLongestTurn);
    // Not listed yet: empty for want of an answer.
    EXPECT_FALSE(devices.isListed());

    runUntil([] { return false; }, 1500ms);
    EXPECT_LT(heartbeat.longestGap(), kLongestTurn);
}

TEST_F(SoundServerHang, TurningTheMicrophoneOnFailsInTimeWithoutHoldingTheMainThread)
{
    for (const bool listedBySystem : {false, true}) {
        SCOPED_TRACE(listedBySystem ? "a listed microphone" : "the system's lists");
        ListedDeviceSource listed;
        listed.setAudioInputs({kPulseMicrophone});
        listed.setAudioOutputs({kPulseSpeaker});
        SystemDeviceSource system;
        DeviceSource &devices = listedBySystem ? static_cast<DeviceSource &>(listed) : system;
        LocalMedia media(devices);
        media.setMicrophoneOpeningBound(2s);
        Heartbeat heartbeat;

        QString failure;
        try {
            await(media.startMicrophone());
        } catch (const MediaRoomError &error) {
            failure = error.message();
        }

        EXPECT_TRUE(failure.contains(QStringLiteral("in time"))) << failure.toStdString();
        EXPECT_FALSE(media.isMicrophoneOpen());
        EXPECT_LT(heartbeat.longestGap(), kLongestTurn);
    }
}

// The microphone waits for the playout it cancels echo against, then for its
// own device; whichever it waits for, the media going end that wait at once,
// even when what they close is freed before the wait's next turn.
TEST_F(SoundServerHang, AMicrophoneStillOpeningEndsWhenTheMediaGo)
{
    const DeviceOption playingSpeaker {TestDeviceSource::kSpeakerId, QStringLiteral("Test speaker"), true};
    for (const bool playoutHangs : {true, false}) {
        SCOPED_TRACE(playoutHangs ? "waiting for the playout" : "waiting for the microphone");
        ListedDeviceSource devices;
        devices.setAudioInputs({kPulseMicrophone});
        devices.setAudioOutputs({playoutHangs ? kPulseSpeaker : playingSpeaker});
        auto media = std::make_unique<LocalMedia>(devices);
        media->replaceSourceForTests(TestDeviceSource::kSpeakerId, QStringLiteral("fakesink sync=true"));
        bool ended = false;
        auto starting = [](LocalMedia *media, bool *ended) -> QCoro::Task<> {
            try {
                co_await media->startMicrophone();
            } catch (const MediaRoomError &) {
            }
            *ended = true;
        };
        starting(media.get(), &ended);
        runUntil([] { return false; }, 300ms);
        ASSERT_FALSE(ended) << "the microphone still opens";

        media.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(runUntil([&ended] { return ended; }, 1s));
    }
}

TEST_F(SoundServerHang, PlayoutOpensWithoutHoldingTheMainThreadAndReportsTheServerGone)
{
    ListedDeviceSource devices;
    devices.setAudioInputs({kPulseMicrophone});
    devices.setAudioOutputs({kPulseSpeaker});
    auto media = std::make_unique<LocalMedia>(devices);
    QSignalSpy speakerFailures(media.get(), &LocalMedia::speakersFailed);
    Heartbeat heartbeat;

    media->addRemoteAudio(QStringLiteral("them"));
    media->pushRemoteAudio(QStringLiteral("them"), QByteArray(960, '\0'));
    runUntil([] { return false; }, 1s);
    EXPECT_TRUE(speakerFailures.isEmpty());

    server->dropClients();
    EXPECT_TRUE(runUntil([&] { return !speakerFailures.isEmpty(); }, 10s));

    // Opened again on the server hung again, the playout stops in the
    // background when it goes.
    media->addRemoteAudio(QStringLiteral("another"));
    runUntil([] { return false; }, 500ms);
    media.reset();
    EXPECT_LT(heartbeat.longestGap(), kLongestTurn);
}

TEST_F(SoundServerHang, CuesAndTheRoomAudioListenerLeaveTheMainThreadFree)
{
    Heartbeat heartbeat;
    {
        SoundCuePlayer cues;
        cues.play(CallCue::joined);
        cues.play(CallCue::left);

        RoomAudioListener listener;
        listener.start(QStringLiteral("a1"), {}, {});
        EXPECT_FALSE(listener.isRunning());
        EXPECT_EQ(listener.lastError(), QStringLiteral("no input device"));
        listener.stop();
        runUntil([] { return false; }, 1s);
    }
    EXPECT_LT(heartbeat.longestGap(), kLongestTurn);
}
