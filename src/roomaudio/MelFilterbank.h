#pragma once

#include <array>
#include <span>

// The 26 triangular mel filters over the 257 bins of a 512-point spectrum,
// from 80 Hz up to 8 kHz (half the sample rate below 16 kHz). Not normalised
// by their width.
class MelFilterbank final
{
public:
    static constexpr int filterCount = 26;
    static constexpr int binCount = 257;

    // The bank of that rate, built once per rate and shared by every thread.
    // Throws std::invalid_argument unless the rate is finite and above 0.
    static const MelFilterbank &forSampleRate(double sampleRate);

    MelFilterbank(const MelFilterbank &) = delete;
    MelFilterbank &operator=(const MelFilterbank &) = delete;

    float weight(int filter, int bin) const { return m_weights[std::size_t(filter)][std::size_t(bin)]; }

    // Σ power[k] × weight[m][k] of every filter m, summed in bin order.
    std::array<float, filterCount> energies(std::span<const float, binCount> power) const;

private:
    explicit MelFilterbank(double sampleRate);

    std::array<std::array<float, binCount>, filterCount> m_weights {};
    // Each triangle is zero outside [m_firstBin, m_endBin), so its sum skips
    // those bins; adding zeros would not change it.
    std::array<int, filterCount> m_firstBin {};
    std::array<int, filterCount> m_endBin {};
};
