#pragma once

#include "roomaudio/RoomEars.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// A listener that hears what the test says it hears: whether it can hear, how
// well another device's fingerprint matches, and how loud its own last half
// second was. Its reports are sent by the test through the events it was
// started with, from whichever thread the test likes.
class FakeEars final : public RoomEars
{
public:
    void start(const QString &identity, const SmartRoomAudioPreferences &preferences, RoomEarsEvents events) override
    {
        std::lock_guard guard(m_lock);
        ++starts;
        startedAs = identity;
        startedWith = preferences;
        m_events = std::move(events);
        m_isRunning = !failsToStart;
    }

    void stop() override
    {
        std::lock_guard guard(m_lock);
        m_isRunning = false;
        m_events.reset();
    }

    bool isRunning() const override
    {
        std::lock_guard guard(m_lock);
        return m_isRunning;
    }

    bool canHear() const override { return isRunning() && hears; }

    bool seeking() const override
    {
        std::lock_guard guard(m_lock);
        return m_seeking;
    }

    void setSeeking(bool seeking) override
    {
        std::lock_guard guard(m_lock);
        m_seeking = seeking;
    }

    std::shared_ptr<const RollingAudio> ring() const override
    {
        std::lock_guard guard(m_lock);
        return m_ring;
    }

    double bestMatch(std::span<const float>) const override
    {
        ++matches;
        if (QThread::currentThread() == mainThread) {
            ++matchesOnMainThread;
        }
        return score.load();
    }

    // Own audio at a steady level: a full-scale square wave of this amplitude,
    // which measures 20·log10(amplitude) dBFS. None: no buffer at all.
    void setOwnAmplitude(std::optional<float> amplitude)
    {
        std::shared_ptr<RollingAudio> ring;
        if (amplitude) {
            ring = std::make_shared<RollingAudio>(8000, 1);
            std::vector<float> samples(8000);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = i % 2 ? *amplitude : -*amplitude;
            }
            ring->append(samples);
        }
        std::lock_guard guard(m_lock);
        m_ring = std::move(ring);
    }

    // The events of the current run; none while stopped.
    std::optional<RoomEarsEvents> events() const
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }

    bool failsToStart = false;
    bool hears = true;
    std::atomic<double> score {0};
    mutable std::atomic<int> matches {0};
    mutable std::atomic<int> matchesOnMainThread {0};
    QThread *mainThread = QThread::currentThread();
    int starts = 0;
    QString startedAs;
    SmartRoomAudioPreferences startedWith;

private:
    mutable std::mutex m_lock;
    bool m_isRunning = false;
    bool m_seeking = true;
    std::optional<RoomEarsEvents> m_events;
    std::shared_ptr<const RollingAudio> m_ring;
};
