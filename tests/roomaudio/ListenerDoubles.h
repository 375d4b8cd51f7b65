/*
 * Stands in for the clock, microphone and loudspeaker of a RoomAudioListener so that a test can
 * drive it step by step. The test feeds frames in through the input, moves virtual time forward on
 * the queue so that due timers run, and pulls what the player was told to sound. DoubledListener
 * builds the three, gives them to a real listener and keeps raw pointers for the test. Input and
 * player guard their state with a mutex; the queue has none and belongs to one thread at a time.
 */
#pragma once

#include "roomaudio/AnalysisQueue.h"
#include "roomaudio/AudioInput.h"
#include "roomaudio/RoomAudioListener.h"
#include "roomaudio/TonePlayer.h"
#include "roomaudio/UltrasonicToken.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// An analysis queue on a virtual clock: timers fire only inside advance(), on
// the calling thread, in the order of their deadlines.
class ManualAnalysisQueue final : public AnalysisQueue
{
public:
    Clock::time_point now() const override { return m_now; }

    TimerId addTimer(Clock::duration first, Clock::duration period, std::function<void()> handler) override
    {
        const TimerId id = m_nextId++;
        // The first deadline is counted from the current virtual time; later ones follow at the
        // given period. With first and period both 10 ms, advance(25 ms) fires at 10 and 20, stops
        // the clock at 25 and leaves the next deadline at 30.
        m_timers.emplace(id, Timer {m_now + first, period, std::move(handler)});
        return id;
    }

    void cancel(TimerId timer) override { m_timers.erase(timer); }
    // Handlers run to their end inside advance(), so there is nothing to wait for and the call is
    // only counted.
    void drain() override { ++m_drains; }

    void advance(Clock::duration span)
    {
        const Clock::time_point end = m_now + span;
        while (true) {
            // The search starts afresh each round because a handler may add or cancel timers.
            // Among equal deadlines the timer added first wins, as the map is ordered by id and
            // min_element returns the first smallest entry.
            const auto next
                = std::ranges::min_element(m_timers, {}, [](const auto &entry) { return entry.second.due; });
            // A timer due exactly at the end still fires.
            if (next == m_timers.end() || next->second.due > end) {
                break;
            }
            // The handler sees its own deadline as the current time, not the end of the whole
            // span.
            m_now = next->second.due;
            // The next deadline is set before the handler runs, since the entry may be gone
            // afterwards. The period must be positive: with zero the timer stays due and the loop
            // goes on until a handler cancels it.
            next->second.due += next->second.period;
            // The handler is copied because it may cancel its own timer, which erases the entry
            // and would destroy the function while it runs.
            const auto handler = next->second.handler;
            handler();
        }
        m_now = end;
    }

    std::size_t timerCount() const { return m_timers.size(); }
    int drains() const { return m_drains; }

private:
    struct Timer
    {
        Clock::time_point due;
        Clock::duration period;
        std::function<void()> handler;
    };

    Clock::time_point m_now {std::chrono::hours(1000)};
    std::map<TimerId, Timer> m_timers;
    TimerId m_nextId = 1;
    int m_drains = 0;
};

// A microphone that hears what the test gives it.
class FakeAudioInput final : public AudioInput
{
public:
    explicit FakeAudioInput(Format format, std::optional<QString> startFailure = std::nullopt)
        : m_format(format)
        , m_startFailure(std::move(startFailure))
    {
    }

    Format format() const override { return m_format; }

    std::optional<QString> start(Tap tap) override
    {
        // A failing start leaves the tap unset, so isCapturing() stays false and delivered frames
        // are dropped.
        if (m_startFailure) {
            return m_startFailure;
        }
        std::lock_guard guard(m_lock);
        m_tap = std::move(tap);
        return std::nullopt;
    }

    void stop() override
    {
        std::lock_guard guard(m_lock);
        // deliver() holds the same lock while the tap runs, so this waits for a running call, and
        // no tap call follows once stop() has returned.
        m_tap = nullptr;
    }

    // Delivers interleaved frames the way a capture thread does.
    void deliver(std::span<const float> interleaved)
    {
        // The lock is held across the tap call and is not recursive: the tap must not call
        // start(), stop(), deliver() or isCapturing() on this input.
        std::lock_guard guard(m_lock);
        if (m_tap) {
            m_tap(interleaved, m_format.channelCount);
        }
    }

    bool isCapturing() const
    {
        std::lock_guard guard(m_lock);
        return bool(m_tap);
    }

private:
    const Format m_format;
    const std::optional<QString> m_startFailure;
    mutable std::mutex m_lock;
    Tap m_tap;
};

// A loudspeaker that keeps every burst it was given and lets a room pull what
// it is playing, sample by sample.
class RecordingTonePlayer final : public TonePlayer
{
public:
    explicit RecordingTonePlayer(bool acceptsFormat = true)
        : m_acceptsFormat(acceptsFormat)
    {
    }

    bool attach(double sampleRate) override
    {
        std::lock_guard guard(m_lock);
        // The rate is noted even when the format is refused, so a test can see the attempt; the
        // current rate is then 0, which isAttached() reads as not attached.
        m_attachedRates.push_back(sampleRate);
        m_sampleRate = m_acceptsFormat ? sampleRate : 0;
        return m_acceptsFormat;
    }

    void detach() override
    {
        std::lock_guard guard(m_lock);
        // Only the rate is reset; bursts still queued can be pulled after detaching.
        m_sampleRate = 0;
    }

    double sampleRate() const override
    {
        std::lock_guard guard(m_lock);
        return m_sampleRate;
    }

    void play(std::vector<float> samples) override
    {
        std::lock_guard guard(m_lock);
        // The samples are copied to the queue before they are moved into the record; the other way
        // round the queue would get an emptied vector. Bursts queue up back to back and are not
        // mixed.
        m_queued.insert(m_queued.end(), samples.begin(), samples.end());
        m_played.push_back(std::move(samples));
    }

    // What the loudspeaker sounds for the next `count` samples.
    std::vector<float> pull(std::size_t count)
    {
        std::lock_guard guard(m_lock);
        std::vector<float> out(count, 0.0f);
        // When the queue runs short the rest stays silent: with 3 samples queued, pull(5) returns
        // those 3 and two zeros.
        const std::size_t taken = std::min(count, m_queued.size());
        std::copy_n(m_queued.begin(), taken, out.begin());
        m_queued.erase(m_queued.begin(), m_queued.begin() + std::ptrdiff_t(taken));
        return out;
    }

    std::vector<std::vector<float>> played() const
    {
        std::lock_guard guard(m_lock);
        return m_played;
    }

    std::vector<double> attachedRates() const
    {
        std::lock_guard guard(m_lock);
        return m_attachedRates;
    }

    bool isAttached() const { return sampleRate() > 0; }

private:
    const bool m_acceptsFormat;
    mutable std::mutex m_lock;
    double m_sampleRate = 0;
    std::vector<double> m_attachedRates;
    std::vector<std::vector<float>> m_played;
    std::vector<float> m_queued;
};

// A listener on the doubles above, with the test's hands on each of them.
struct DoubledListener
{
    explicit DoubledListener(double sampleRate, int channels = 1, std::optional<QString> startFailure = std::nullopt,
                             bool outputAcceptsFormat = true)
    {
        auto ownedInput = std::make_unique<FakeAudioInput>(AudioInput::Format {sampleRate, channels}, startFailure);
        auto ownedPlayer = std::make_unique<RecordingTonePlayer>(outputAcceptsFormat);
        auto ownedQueue = std::make_unique<ManualAnalysisQueue>();
        // The raw pointers are taken before ownership moves to the listener, and must not be used
        // once it has destroyed its parts.
        input = ownedInput.get();
        player = ownedPlayer.get();
        queue = ownedQueue.get();
        listener
            = std::make_unique<RoomAudioListener>(std::move(ownedInput), std::move(ownedPlayer), std::move(ownedQueue));
    }

    FakeAudioInput *input;
    RecordingTonePlayer *player;
    ManualAnalysisQueue *queue;
    std::unique_ptr<RoomAudioListener> listener;
};

// Two identities whose tokens are the same.
inline std::pair<QString, QString> identitiesSharingAToken()
{
    std::map<int, QString> seen;
    for (int i = 0;; ++i) {
        const QString identity = QStringLiteral("participant-%1").arg(i);
        // emplace leaves an existing entry alone, so on a repeated token it still holds the
        // earlier identity. The two returned names differ because their numbers do, and a repeat
        // must come because there are far fewer tokens than names to try.
        const auto [found, isNew] = seen.emplace(UltrasonicToken::token(identity), identity);
        if (!isNew) {
            return {found->second, identity};
        }
    }
}
