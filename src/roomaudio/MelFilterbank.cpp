/*
 * Spreads triangular filters evenly over the mel scale and weighs power spectra with them.
 * forSampleRate() constructs a bank under a lock on the first request for a rate, and the
 * constructor fixes the weights and the range of bins each filter sums. energies() only reads
 * these tables, so threads share a bank without locking.
 */
#include "roomaudio/MelFilterbank.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

constexpr double lowestMel = 121.9560801448002; // mel(80 Hz)
constexpr double highestFrequency = 8000;
constexpr int melPointCount = MelFilterbank::filterCount + 2;
// Keeps a side of zero width from dividing by zero: with lo equal to centre, f = lo gives 0 / 1e-9
// = 0 rather than NaN.
constexpr double smallestSide = 1e-9;

double melOf(double frequency)
{
    return 2595.0 * std::log10(1.0 + frequency / 700.0);
}

double frequencyOf(double mel)
{
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

// Weight of bin frequency f in the triangle lo … centre … hi.
double triangle(double f, double lo, double centre, double hi)
{
    if (f < lo || f > hi) {
        return 0;
    }
    if (f <= centre) {
        return (f - lo) / std::max(centre - lo, smallestSide);
    }
    return (hi - f) / std::max(hi - centre, smallestSide);
}

} // namespace

const MelFilterbank &MelFilterbank::forSampleRate(double sampleRate)
{
    // A NaN key would break the cache's ordering; other rates make no spectrum.
    if (!std::isfinite(sampleRate) || sampleRate <= 0) {
        throw std::invalid_argument("MelFilterbank: the sample rate must be finite and above 0");
    }
    static std::mutex lock;
    static std::map<double, std::unique_ptr<const MelFilterbank>> banks;
    std::lock_guard guard(lock);
    // A new rate gets a null slot, filled below. Entries are never removed, so the returned
    // reference stays valid after the lock is released.
    auto &slot = banks[sampleRate];
    if (!slot) {
        slot.reset(new MelFilterbank(sampleRate));
    }
    return *slot;
}

MelFilterbank::MelFilterbank(double sampleRate)
{
    const double topMel = melOf(std::min(0.5 * sampleRate, highestFrequency));
    std::array<double, melPointCount> points {};
    for (int j = 0; j < melPointCount; ++j) {
        // Filter m spans points m to m + 2, so neighbours overlap and 28 points make 26 triangles.
        points[std::size_t(j)] = double(j) * (topMel - lowestMel) / double(melPointCount - 1) + lowestMel;
    }
    for (int m = 0; m < filterCount; ++m) {
        const double lo = frequencyOf(points[std::size_t(m)]);
        const double centre = frequencyOf(points[std::size_t(m + 1)]);
        const double hi = frequencyOf(points[std::size_t(m + 2)]);
        auto &row = m_weights[std::size_t(m)];
        for (int k = 0; k < binCount; ++k) {
            // The factor is 1/512: at 16000 Hz the bins lie 31.25 Hz apart and bin 256 falls on
            // 8000 Hz.
            const double binFrequency = double(k) * sampleRate * 0.001953125;
            row[std::size_t(k)] = float(triangle(binFrequency, lo, centre, hi));
        }
        const auto first = std::find_if(row.begin(), row.end(), [](float w) { return w != 0; });
        const auto last = std::find_if(row.rbegin(), row.rend(), [](float w) { return w != 0; });
        m_firstBin[std::size_t(m)] = int(first - row.begin());
        // If the last weight is at bin 5, the distance is 6, one past it. A row of zeros gives 257
        // for the first bin and 0 here; the maximum makes that the empty range 257 … 257.
        m_endBin[std::size_t(m)] = std::max(m_firstBin[std::size_t(m)], int(row.rend() - last));
    }
}

std::array<float, MelFilterbank::filterCount> MelFilterbank::energies(std::span<const float, binCount> power) const
{
    std::array<float, filterCount> result {};
    for (int m = 0; m < filterCount; ++m) {
        const auto &row = m_weights[std::size_t(m)];
        float sum = 0;
        for (int k = m_firstBin[std::size_t(m)]; k < m_endBin[std::size_t(m)]; ++k) {
            sum += power[std::size_t(k)] * row[std::size_t(k)];
        }
        result[std::size_t(m)] = sum;
    }
    return result;
}
