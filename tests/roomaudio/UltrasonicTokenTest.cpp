/*
 * Checks both directions of UltrasonicToken: an identity is hashed to a 12-bit token, the token is
 * spelled as four tones, and a spectrum holding those tones decodes back to the token. The
 * spectrum tests set single bins through spectrumWith, while the burst tests synthesise samples
 * and take them through the FFT in decodeBurst. Both paths end in the local decode, which fixes
 * the peak threshold.
 */
#include "roomaudio/UltrasonicToken.h"
#include "roomaudio/FFT.h"
#include "roomaudio/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

// A transform of this size yields 2049 bins. At 48000 Hz each is about 11.72 Hz wide, so candidate
// tones 35 Hz apart lie about three bins apart.
constexpr int fftSize = 4096;
// The level in dB that a peak must reach. The limit itself still counts: −80 decodes, −80.5 does
// not.
constexpr float minimumPeak = -80;

using Tones = std::array<double, 4>;

// A spectrum of 4096 points at −180 dB with a peak of the given level at the
// bin nearest each tone.
std::vector<float> spectrumWith(std::span<const double> tones, double sampleRate, float peakDb = -40)
{
    std::vector<float> spectrum(fftSize / 2 + 1, -180.0f);
    for (const double tone : tones) {
        // Dividing by the bin width gives the index: 18385 Hz at a rate of 48000 Hz is 1568.85, so
        // bin 1569. A tone above half the sample rate would index past the vector.
        spectrum[std::size_t(std::round(tone / (sampleRate / fftSize)))] = peakDb;
    }
    return spectrum;
}

std::optional<int> decode(std::span<const float> spectrum, double sampleRate, int size = fftSize)
{
    return UltrasonicToken::decode(spectrum, sampleRate, size, minimumPeak);
}

// What the listener decodes: the newest 4096 samples, here taken from the
// middle of the burst.
std::optional<int> decodeBurst(std::span<const float> burst, double sampleRate)
{
    // The burst must hold at least 4096 samples, because this subtraction is unsigned and would
    // wrap for a shorter one.
    const std::size_t start = (burst.size() - fftSize) / 2;
    const std::vector<float> spectrum
        = FFT::cache().instance(fftSize).decibels(burst.subspan(start, fftSize), Signals::hann(fftSize));
    return decode(spectrum, sampleRate);
}

TEST(UltrasonicToken, HashesTheIdentityIntoTwelveBits)
{
    struct Case
    {
        QString identity;
        int token;
    };
    // The identities eua and imd reach the two ends of the 12-bit range, 0 and 4095.
    const Case cases[] = {
        {QString(), 1285},
        {QStringLiteral("abc"), 3211},
        {QStringLiteral("eua"), 0},
        {QStringLiteral("imd"), 4095},
        // Hashes past 2^31 wrap negative; the token is taken from the absolute value.
        {QStringLiteral("identity-1"), 915},
        // Unicode scalars, not UTF-16 units.
        {QStringLiteral("\u00e9"), 1678},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), 2981},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UltrasonicToken::token(c.identity), c.token) << c.identity.toStdString();
    }
}

TEST(UltrasonicToken, PlaysEachNibbleInItsSlotAndTheCheckNibbleLast)
{
    struct Case
    {
        QString identity;
        Tones tones;
    };
    // Slots start 585 Hz apart from 18000 Hz, and a nibble adds 35 Hz per unit, lowest nibble
    // first. For abc, 3211 is 0xC8B, so 11, 8 and 12 give 18385, 18865 and 19590. The last tone
    // carries the number of set bits, here 3 + 1 + 2 = 6, which gives 19755 + 210 = 19965.
    const Case cases[] = {
        {QString(), {18175, 18585, 19345, 19895}},
        {QStringLiteral("abc"), {18385, 18865, 19590, 19965}},
        {QStringLiteral("eua"), {18000, 18585, 19170, 19755}},
        {QStringLiteral("imd"), {18525, 19110, 19695, 20175}},
    };
    for (const Case &c : cases) {
        // Exact comparison of doubles works here because the tones are whole numbers of hertz.
        EXPECT_EQ(UltrasonicToken::tones(c.identity), c.tones) << c.identity.toStdString();
    }
}

TEST(UltrasonicToken, DecodesASpectrumOnlyWhenEverySlotAndTheCheckAgree)
{
    const Tones abc = UltrasonicToken::tones(QStringLiteral("abc"));
    Tones wrongCheck = abc;
    // The nibbles of abc have six set bits, so a check value of 5 is a valid candidate tone that
    // contradicts the other three.
    wrongCheck[3] = 19755 + 5 * 35;

    struct Case
    {
        const char *name;
        std::vector<float> spectrum;
        double sampleRate;
        std::optional<int> token;
        int size = fftSize;
    };
    // At 48000 Hz the lowest candidate, 18000 Hz, is bin 1536 and the highest needs bin 1731, so
    // 1600 values cover only part of the slots. At 32000 Hz the spectrum ends at 16000 Hz, below
    // every slot.
    const Case cases[] = {
        {"the tones of abc", spectrumWith(abc, 48000), 48000, 3211},
        {"a peak exactly at the minimum", spectrumWith(abc, 48000, -80), 48000, 3211},
        {"peaks below the minimum", spectrumWith(abc, 48000, -80.5f), 48000, std::nullopt},
        {"silence", std::vector<float>(fftSize / 2 + 1, -180.0f), 48000, std::nullopt},
        {"a wrong check nibble", spectrumWith(wrongCheck, 48000), 48000, std::nullopt},
        {"a missing slot", spectrumWith(std::span(abc).first(3), 48000), 48000, std::nullopt},
        // The highest candidate, 20280 Hz, falls on the last bin at 40560 Hz.
        {"the lowest rate that holds every tone", spectrumWith(abc, 40560), 40560, 3211},
        {"a rate too low for the tones", std::vector<float>(fftSize / 2 + 1, 0.0f), 32000, std::nullopt},
        {"a spectrum cut short", std::vector<float>(1600, 0.0f), 48000, std::nullopt},
        {"a rate of zero", std::vector<float>(fftSize / 2 + 1, 0.0f), 0, std::nullopt},
        {"a negative rate", std::vector<float>(fftSize / 2 + 1, 0.0f), -48000, std::nullopt},
        {"a transform size of zero", std::vector<float>(fftSize / 2 + 1, 0.0f), 48000, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decode(c.spectrum, c.sampleRate, c.size), c.token) << c.name;
    }
}

TEST(UltrasonicToken, OfEqualCandidatesTheLowestValueWins)
{
    // Token 0x213 (nibbles 3, 1, 2; four bits set) with a rival peak at value 9 of slot 0.
    const Tones tones {18000 + 3 * 35, 18585 + 1 * 35, 19170 + 2 * 35, 19755 + 4 * 35};
    std::vector<float> spectrum = spectrumWith(tones, 48000);
    // Value 9 has two set bits, just like 3, so the check tone fits both 0x213 and 0x219 and only
    // the tie rule decides.
    spectrum[std::size_t(std::round((18000 + 9 * 35) / (48000.0 / fftSize)))] = -40;
    EXPECT_EQ(decode(spectrum, 48000), 0x213);
}

TEST(UltrasonicToken, APlayedBurstDecodesBackToItsToken)
{
    struct Case
    {
        QString identity;
        double sampleRate;
        double noiseAmplitude;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), 48000, 0},
        {QString(), 48000, 0},
        {QStringLiteral("imd"), 48000, 0},
        {QStringLiteral("identity-1"), 44100, 0},
        // Room noise at about −26 dBFS, louder than each tone.
        {QStringLiteral("abc"), 48000, 0.087},
        {QStringLiteral("participant-42"), 48000, 0.087},
        {QStringLiteral("eua"), 44100, 0.087},
    };
    std::uint32_t seed = 7;
    for (const Case &c : cases) {
        const std::vector<float> tone = Signals::toneBurst(UltrasonicToken::tones(c.identity), c.sampleRate);
        // Each case takes the next seed, so the noise differs between cases.
        const std::vector<float> burst = Signals::mixed(tone, Signals::noise(seed++, c.noiseAmplitude, tone.size()));
        EXPECT_EQ(decodeBurst(burst, c.sampleRate), UltrasonicToken::token(c.identity))
            << c.identity.toStdString() << " at " << c.sampleRate << " Hz, noise " << c.noiseAmplitude;
    }
}

TEST(UltrasonicToken, ABurstWithAWrongCheckToneIsRejected)
{
    Tones tones = UltrasonicToken::tones(QStringLiteral("abc"));
    // Moves the check from 6 to 7, from 19965 to 20000 Hz, which is still a candidate tone.
    tones[3] += 35;
    const std::vector<float> burst = Signals::toneBurst(tones, 48000);
    EXPECT_EQ(decodeBurst(burst, 48000), std::nullopt);
}

} // namespace
