#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

// The last few seconds of this device's microphone as mono samples in a ring.
// The capture thread appends while the analysis queue and the coordinator read
// time ranges; every operation holds the buffer's own lock while it touches
// the samples, takes no other lock and allocates nothing while holding it.
//
// An age is a time before the newest sample in seconds: 0 is the newest
// sample, 0.5 half a second before it.
class RollingAudio final
{
public:
    // A copy of the newest part of a buffer, taken at one moment.
    struct Snapshot
    {
        std::vector<float> samples; // oldest first
        double sampleRate = 0;

        // The samples between two ages measured back from the snapshot's end,
        // oldest first; the order of the ages does not matter.
        std::vector<float> range(double fromAge, double toAge) const;

        bool operator==(const Snapshot &) const = default;
    };

    // Holds seconds × sampleRate samples (at least one), all zero at first.
    // Throws std::invalid_argument when that product is not a finite number
    // that fits the ring's index type.
    RollingAudio(double sampleRate, double seconds);

    RollingAudio(const RollingAudio &) = delete;
    RollingAudio &operator=(const RollingAudio &) = delete;

    double sampleRate() const { return m_sampleRate; }
    std::int64_t capacity() const { return std::int64_t(m_samples.size()); }
    // Samples appended since creation, never reduced.
    std::int64_t written() const;

    // Appends in order, overwriting the oldest samples once the ring is full.
    void append(std::span<const float> samples);

    // The samples between two ages, oldest first. Ages beyond the ring are cut
    // to its length; what was never written reads as zeros.
    std::vector<float> range(double fromAge, double toAge) const;

    // The newest samples up to the given age, oldest first.
    Snapshot snapshot(double seconds) const;

    // Level in dBFS; minus infinity for silence and for no samples.
    static double levelDbFs(std::span<const float> samples);

private:
    std::vector<float> unwrapped(std::int64_t end, std::int64_t length) const;

    const double m_sampleRate;
    mutable std::mutex m_lock;
    std::vector<float> m_samples;
    std::int64_t m_writeIndex = 0;
    std::int64_t m_written = 0;
};
