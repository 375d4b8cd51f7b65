#pragma once

#include <chrono>
#include <optional>

// Turns the level measured on every analysis tick into a speaking flag with
// hysteresis in time: 0.2 s of unbroken levels above −45 dBFS start speech,
// 0.8 s of unbroken levels at or below it end it. The thresholds are fixed.
//
// A plain value: the owner keeps it under its own lock.
class VoiceActivity
{
public:
    // Intervals are measured on a monotonic clock so that a change of the
    // wall clock cannot cut a run short or stretch it.
    using Clock = std::chrono::steady_clock;

    static constexpr double thresholdDbFs = -45.0;
    static constexpr std::chrono::milliseconds startAfter {200};
    static constexpr std::chrono::milliseconds stopAfter {800};

    bool isSpeaking() const { return m_isSpeaking; }
    std::optional<Clock::time_point> aboveSince() const { return m_aboveSince; }
    std::optional<Clock::time_point> belowSince() const { return m_belowSince; }

    // Returns whether isSpeaking() changed.
    bool update(double levelDbFs, Clock::time_point now);

    bool operator==(const VoiceActivity &) const = default;

private:
    bool m_isSpeaking = false;
    std::optional<Clock::time_point> m_aboveSince;
    std::optional<Clock::time_point> m_belowSince;
};
