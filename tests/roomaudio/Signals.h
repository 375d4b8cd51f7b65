#pragma once

#include "roomaudio/AudioFingerprint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

// Synthesised test signals. Noise comes from a fixed-seed engine and a
// uniform mapping of our own, so every run and every platform gets the same
// samples.
namespace Signals {

inline std::vector<float> sine(double frequency, double amplitude, double sampleRate, std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        samples[n] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(n) / sampleRate));
    }
    return samples;
}

// Uniform noise in [−amplitude, amplitude].
inline std::vector<float> noise(std::uint32_t seed, double amplitude, std::size_t count)
{
    std::mt19937 engine(seed);
    std::vector<float> samples(count);
    for (float &sample : samples) {
        sample = float(amplitude * (2.0 * double(engine()) / double(std::mt19937::max()) - 1.0));
    }
    return samples;
}

inline std::vector<float> mixed(std::span<const float> a, std::span<const float> b, float gainB = 1.0f)
{
    std::vector<float> result(a.begin(), a.end());
    for (std::size_t i = 0; i < result.size() && i < b.size(); ++i) {
        result[i] += gainB * b[i];
    }
    return result;
}

// The analysis window the listener decodes tokens with (and the fingerprint
// uses at 512 points).
inline std::vector<float> hann(std::size_t length)
{
    std::vector<float> window(length);
    for (std::size_t j = 0; j < length; ++j) {
        window[j] = 0.5f * (1.0f - std::cos(6.283185f * float(j) / float(length - 1)));
    }
    return window;
}

// One identity burst as the listener plays it: the tones summed, 0.144 s with
// 12 ms linear fades, peak 0.05 of full scale.
inline std::vector<float> toneBurst(std::span<const double> tones, double sampleRate)
{
    const auto frames = std::size_t(0.144 * sampleRate);
    std::vector<float> samples(frames);
    for (std::size_t j = 0; j < frames; ++j) {
        const double t = double(j) / sampleRate;
        double envelope = 1;
        if (t < 0.012) {
            envelope = t / 0.012;
        } else if (t > 0.132) {
            envelope = std::max((0.144 - t) / 0.012, 0.0);
        }
        double sum = 0;
        for (const double tone : tones) {
            sum += std::sin(2 * std::numbers::pi * tone * t);
        }
        samples[j] = float(sum / double(tones.size()) * envelope) * 0.05f;
    }
    return samples;
}

// The listener's fingerprint of a stretch: frames of 512 every 256 samples.
inline AudioFingerprint::Features fingerprintOf(std::span<const float> samples, double sampleRate)
{
    std::vector<AudioFingerprint::Features> frames;
    for (std::size_t start = 0; start + 512 <= samples.size(); start += 256) {
        frames.push_back(AudioFingerprint::frame(samples.subspan(start, 512), sampleRate));
    }
    return AudioFingerprint::summarise(frames);
}

} // namespace Signals
