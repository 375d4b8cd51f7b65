#include "roomaudio/UltrasonicToken.h"

#include <QList>
#include <QString>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace UltrasonicToken {

namespace {

// Sixteen values 35 Hz apart per slot; 60 Hz lie between one slot's top and
// the next slot's base.
constexpr double lowestTone = 18000;
constexpr double slotSpacing = 585;
constexpr double valueSpacing = 35;
constexpr int valuesPerSlot = 16;
constexpr int tokenMask = 0xFFF;

// The check nibble: how many of the token's twelve bits are set.
int parity(int token)
{
    return std::popcount(unsigned(token & tokenMask));
}

double frequency(int slot, int value)
{
    return double(slot) * slotSpacing + lowestTone + double(value) * valueSpacing;
}

// The bin nearest to a frequency, or none outside [0, binCount). Decided in
// floating point so that no rate or size can make an out-of-range index.
std::optional<std::size_t> binOf(double frequency, double sampleRate, int fftSize, std::size_t binCount)
{
    const double bin = std::round(frequency / (sampleRate / double(fftSize)));
    if (!(bin >= 0 && bin < double(binCount))) {
        return std::nullopt;
    }
    return std::size_t(bin);
}

} // namespace

int token(QStringView identity)
{
    std::uint32_t hash = 5381;
    for (const char32_t scalar : identity.toUcs4()) {
        hash = hash * 33 + scalar;
    }
    // The absolute value of the hash read as a signed 32-bit number; for
    // −2^31 this keeps 2^31, whose low twelve bits are 0 as they should be.
    const auto signedHash = std::int32_t(hash);
    const std::uint32_t magnitude = signedHash < 0 ? 0u - hash : hash;
    return int(magnitude & tokenMask);
}

std::array<double, slotCount> tones(QStringView identity)
{
    const int t = token(identity);
    return {frequency(0, t & 0xF), frequency(1, (t >> 4) & 0xF), frequency(2, (t >> 8) & 0xF), frequency(3, parity(t))};
}

std::optional<int> decode(std::span<const float> spectrumDb, double sampleRate, int fftSize, float minimumPeakDb)
{
    // Without a bin width every candidate would fall on bin 0 and read as token 0.
    if (fftSize <= 0) {
        return std::nullopt;
    }
    std::array<int, slotCount> nibbles {};
    for (int slot = 0; slot < slotCount; ++slot) {
        float best = -std::numeric_limits<float>::infinity();
        std::optional<int> chosen;
        for (int value = 0; value < valuesPerSlot; ++value) {
            const auto bin = binOf(frequency(slot, value), sampleRate, fftSize, spectrumDb.size());
            if (!bin) {
                return std::nullopt;
            }
            // Strictly greater: of equal candidates the lowest value wins.
            if (spectrumDb[*bin] > best) {
                best = spectrumDb[*bin];
                chosen = value;
            }
        }
        if (!chosen || !(best >= minimumPeakDb)) {
            return std::nullopt;
        }
        nibbles[std::size_t(slot)] = *chosen;
    }
    const int t = nibbles[0] + 16 * nibbles[1] + 256 * nibbles[2];
    if (parity(t) != nibbles[3]) {
        return std::nullopt;
    }
    return t;
}

} // namespace UltrasonicToken
