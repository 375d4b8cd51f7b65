/*
 * Exercises the listener and its queue with real threads and real time, where the order of events
 * is not fixed. A capture thread feeds sound, the queue's thread runs the callbacks, and the test
 * thread queries and stops. Tests therefore wait for a condition within a time limit, then stop or
 * cancel, and check that the counters stand still afterwards. The last test opens the system's own
 * devices instead of doubles.
 */
#include "roomaudio/RoomAudioListener.h"

#include "roomaudio/ListenerDoubles.h"
#include "roomaudio/Signals.h"
#include "roomaudio/ThreadAnalysisQueue.h"
#include "support/LogCapture.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

// The listener on real threads: a capture thread feeding the microphone, the
// analysis queue's own thread, and this one asking questions and stopping.
// Run under ThreadSanitizer to check the locking.

namespace {

using namespace std::chrono_literals;

// A bound on waits that end as soon as their condition holds.
constexpr auto kPatience = 10s;

// The condition is tried first, so `meanwhile` does not run if it already holds. Both run on the
// calling thread, about once a millisecond, and false means that the time ran out.
bool eventually(
    const std::function<bool()> &condition, const std::function<void()> &meanwhile = [] {})
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        meanwhile();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Delivers 10 ms of sound about every millisecond, so the buffer fills faster than in real time.
// The input must outlive this object.
class CaptureThread
{
public:
    explicit CaptureThread(FakeAudioInput &input)
        : m_thread([this, &input] {
            const std::vector<float> chunk = Signals::sine(220, 0.3, 48000, 480);
            while (m_running) {
                input.deliver(chunk);
                std::this_thread::sleep_for(1ms);
            }
        })
    {
    }
    // The flag has to fall before the join, or the loop would not end and the join would wait
    // forever.
    ~CaptureThread()
    {
        m_running = false;
        m_thread.join();
    }

private:
    // Declared before the thread, because members are initialised in this order and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> m_running {true};
    std::thread m_thread;
};

TEST(RoomAudioListenerThreads, StopWaitsForARunningTickAndNothingRunsAfterIt)
{
    auto ownedInput = std::make_unique<FakeAudioInput>(AudioInput::Format {48000, 1});
    // Taken before ownership moves into the listener, and valid for as long as the listener lives.
    FakeAudioInput &input = *ownedInput;
    RoomAudioListener listener(std::move(ownedInput), std::make_unique<RecordingTonePlayer>(),
                               std::make_unique<ThreadAnalysisQueue>());
    std::atomic<int> ticks {0};
    std::atomic<bool> inTick {false};
    std::atomic<int> fingerprints {0};
    RoomEarsEvents events;
    events.onVoiceActivity = [&](bool, double) {
        inTick = true;
        ++ticks;
        // Long enough for stop() to arrive while the tick still runs.
        std::this_thread::sleep_for(20ms);
        inTick = false;
    };
    events.onFingerprint = [&](const QString &, double) { ++fingerprints; };
    // Calls the listener from the test thread while ticks run on the queue's. Switching seeking
    // back and forth also makes ticks take both paths.
    const auto askAround = [&] {
        listener.setSeeking(!listener.seeking());
        (void)listener.canHear();
        (void)listener.bestMatch(std::vector<float>(12, 0.5f));
        if (const auto ring = listener.ring()) {
            (void)ring->range(0, 0.5);
        }
    };

    // Created after the listener and so destroyed before it, which ends deliveries while the input
    // still exists.
    CaptureThread capture(input);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // The counter runs on over all three runs, so each one waits for three ticks of its own.
        const int before = ticks;
        listener.start(QStringLiteral("a1"), {}, events);
        // Waiting for inTick as well makes it likely that stop() arrives during the 20 ms a tick
        // sleeps, which is the case of interest.
        ASSERT_TRUE(eventually([&] { return ticks >= before + 3 && inTick; }, askAround));
        listener.stop();
        // Had stop() returned without waiting, the callback could still be asleep here with the
        // flag set.
        EXPECT_FALSE(inTick);
        const int stoppedAt = ticks;
        // Long enough for two more ticks at 50 ms, had the timer survived.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(ticks, stoppedAt);
    }
    EXPECT_GT(fingerprints, 0);
}

TEST(ThreadAnalysisQueue, RunsTimersUntilCancelledAndCannotWaitForItself)
{
    ThreadAnalysisQueue queue;
    std::promise<bool> threw;
    std::atomic<int> fired {0};
    const auto timer = queue.addTimer(1ms, 1ms, [&] {
        // Only the first call tries this, since a promise can be set just once. The callback runs
        // on the queue's thread, where drain() would wait for itself, so it has to throw instead.
        if (++fired == 1) {
            try {
                queue.drain();
                threw.set_value(false);
            } catch (const std::logic_error &) {
                threw.set_value(true);
            }
        }
    });
    auto answer = threw.get_future();
    ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(answer.get());
    ASSERT_TRUE(eventually([&] { return fired >= 3; }));
    queue.cancel(timer);
    // Cancelling stops later calls, but one may still be running. Draining waits for it, so the
    // count read next is final.
    queue.drain();
    const int cancelledAt = fired;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(fired, cancelledAt);
}

// The Qt Multimedia input and output. Whether this machine offers a
// microphone decides which outcome is right; the listener says which and
// stops cleanly.
TEST(RoomAudioListenerThreads, OnTheSystemsDevicesItOpensExactlyWhenThereIsAMicrophone)
{
    const bool hasMicrophone = !QMediaDevices::defaultAudioInput().isNull();
    LogCapture log(Log::Category::audio);
    RoomAudioListener listener;
    listener.start(QStringLiteral("a1"), {}, {});
    // Exactly one line is logged either way, and asserting it first makes front() valid below.
    ASSERT_EQ(log.lines().size(), 1);
    if (hasMicrophone) {
        EXPECT_TRUE(listener.isRunning()) << listener.lastError().value_or(QString()).toStdString();
        EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("ears open at ")))
            << log.lines().front().toStdString();
        EXPECT_TRUE(listener.ring());
    } else {
        EXPECT_FALSE(listener.isRunning());
        EXPECT_EQ(log.lines(), QStringList {QStringLiteral("ears stayed shut, no input device")});
        EXPECT_EQ(listener.lastError(), QStringLiteral("no input device"));
        EXPECT_FALSE(listener.ring());
    }
    listener.stop();
    EXPECT_FALSE(listener.isRunning());
    EXPECT_FALSE(listener.ring());
}

} // namespace
