#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

// Input for the benchmarks: a voice-like sound over room noise, so every
// stage does its real work rather than a shortcut on silence.
namespace BenchSignals {

inline constexpr double sampleRate = 48000;

inline std::vector<float> roomSound(std::size_t count, std::uint32_t seed = 1)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = double(n) / sampleRate;
        double voice = 0;
        for (int harmonic = 1; harmonic <= 12; ++harmonic) {
            voice += 0.2 / harmonic * std::sin(2 * std::numbers::pi * 170.0 * harmonic * t);
        }
        samples[n] = float(voice) + noise(engine);
    }
    return samples;
}

inline std::vector<float> hann(std::size_t length)
{
    std::vector<float> window(length);
    for (std::size_t j = 0; j < length; ++j) {
        window[j] = 0.5f * (1.0f - std::cos(6.283185f * float(j) / float(length - 1)));
    }
    return window;
}

} // namespace BenchSignals
