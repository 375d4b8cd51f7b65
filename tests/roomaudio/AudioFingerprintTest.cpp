/*
 * Exercises a pipeline that turns sound into a short text and compares two such texts. Samples
 * pass through a mel filterbank chosen by sample rate, 512-sample frames become twelve-value
 * features, and features are averaged, encoded as base64, decoded and correlated. The early tests
 * pin each stage with exact values, including rejected input. The last two run synthetic sounds
 * through the whole chain and check only correlation thresholds, since noise and rounding blur the
 * result.
 */
#include "roomaudio/AudioFingerprint.h"
#include "roomaudio/MelFilterbank.h"
#include "roomaudio/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

namespace {

constexpr double sampleRate = 48000;
constexpr float infinity = std::numeric_limits<float>::infinity();

std::vector<float> bytesOf(std::initializer_list<int> values)
{
    // Pointers do not convert to float, so these braces pick the iterator-range constructor, which
    // converts each int, rather than building a two-element list.
    return {values.begin(), values.end()};
}

// A voiced sound: harmonics of 180 Hz falling off with frequency, plus a
// little breath noise.
std::vector<float> voiceLike(std::uint32_t seed, std::size_t count)
{
    std::vector<float> sound = Signals::noise(seed, 0.01, count);
    // Runs from 180 Hz at amplitude 0.3 up to 3600 Hz at 0.015, so energy is concentrated at the
    // low end.
    for (int harmonic = 1; harmonic <= 20; ++harmonic) {
        sound = Signals::mixed(sound, Signals::sine(180.0 * harmonic, 0.3 / harmonic, sampleRate, count));
    }
    return sound;
}

// A cluster of tones across one band over faint noise.
std::vector<float> band(double low, double high, std::uint32_t seed, std::size_t count)
{
    std::vector<float> sound = Signals::noise(seed, 0.002, count);
    // The last tone is the highest step not above the limit: 200 to 600 gives 200, 337 and 474,
    // because 611 is past the end.
    for (double frequency = low; frequency <= high; frequency += 137) {
        sound = Signals::mixed(sound, Signals::sine(frequency, 0.05, sampleRate, count));
    }
    return sound;
}

TEST(AudioFingerprint, EncodesEachValueAsARoundedClampedSignedByte)
{
    struct Case
    {
        float value;
        float travels;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Clamping is symmetric at 127:
    // 127.5 rounds to 128 and is cut back, and -300 stops at -127, not -128. Infinities clamp like
    // other large values, while NaN becomes 0.
    const Case cases[] = {
        {0.5f, 1},          {-0.5f, -1},     {0.49f, 0},   {127.4f, 127},   {127.5f, 127},
        {300, 127},         {-127.5f, -127}, {-300, -127}, {infinity, 127}, {-infinity, -127},
        {std::nanf(""), 0}, {-2.5f, -3},     {2.5f, 3},
    };
    for (const Case &c : cases) {
        std::vector<float> values(12, 0.0f);
        values[5] = c.value;
        const QString text = AudioFingerprint::encode(values);
        // One byte per value makes 12 bytes, or 96 bits, which is exactly 16 characters of 6 bits.
        EXPECT_EQ(text.size(), 16) << c.value;
        const auto decoded = AudioFingerprint::decode(text);
        ASSERT_TRUE(decoded) << c.value;
        ASSERT_EQ(decoded->size(), 12u);
        EXPECT_EQ((*decoded)[5], c.travels) << c.value;
    }
}

TEST(AudioFingerprint, TheTextFormIsUrlSafeWithoutPadding)
{
    EXPECT_EQ(AudioFingerprint::encode(std::vector<float>(12, 0.0f)), QStringLiteral("AAAAAAAAAAAAAAAA"));
    // Bytes FB FF BF are "+/+/" in the standard alphabet.
    const std::vector<float> values = bytesOf({-5, -1, -65, -5, -1, -65, -5, -1, -65, -5, -1, -65});
    EXPECT_EQ(AudioFingerprint::encode(values), QStringLiteral("-_-_-_-_-_-_-_-_"));
    // Twelve bytes never need padding, so a single byte is what shows it is left off: standard
    // base64 would give "AQ==".
    EXPECT_EQ(AudioFingerprint::encode(bytesOf({1})), QStringLiteral("AQ"));
}

TEST(AudioFingerprint, DecodesUrlSafeAndStandardBase64)
{
    struct Case
    {
        const char *text;
        std::optional<std::vector<float>> values;
    };
    // Both alphabets are accepted, with or without padding. Decoding covers the full signed byte,
    // so "gA" (byte 80) gives -128 although encoding stops at -127. Rejected are spaces, foreign
    // characters, data after padding, and five characters, whose last one carries only 6 bits and
    // cannot complete a byte.
    const Case cases[] = {
        {"AAAAAAAAAAAAAAAA", std::vector<float>(12, 0.0f)},
        {"-_-_", bytesOf({-5, -1, -65})},
        {"+/+/", bytesOf({-5, -1, -65})},
        {"_w", bytesOf({-1})},
        {"_w==", bytesOf({-1})},
        {"gA", bytesOf({-128})},
        {"", std::vector<float> {}},
        {"AA AA", std::nullopt},
        {"AAAAA", std::nullopt},
        {"AB=A", std::nullopt},
        {"AA==AA==", std::nullopt},
        {"AA*A", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AudioFingerprint::decode(QString::fromLatin1(c.text)), c.values) << c.text;
    }
    EXPECT_EQ(AudioFingerprint::decode(QStringLiteral("AAA\u00c9")), std::nullopt);
    // The low byte of U+0141 is 41, the code of "A", so a decoder that merely truncated each
    // character to 8 bits would wrongly accept this text.
    EXPECT_EQ(AudioFingerprint::decode(QStringLiteral("AAA\u0141")), std::nullopt);
}

TEST(AudioFingerprint, CorrelationIgnoresScaleAndOffset)
{
    const std::vector<float> a = bytesOf({3, -1, 4, 1, -5, 9, 2, -6, 5, 3, -5, 8});
    std::vector<float> negated;
    std::vector<float> scaledAndShifted;
    for (const float value : a) {
        negated.push_back(-value);
        scaledAndShifted.push_back(2 * value + 5);
    }
    // A constant has zero variance, which would make a plain correlation formula divide by zero;
    // the expected result is 0, and a NaN would fail EXPECT_NEAR.
    const std::vector<float> constant(12, 7.0f);
    const std::vector<float> eleven(a.begin(), a.end() - 1);

    struct Case
    {
        const char *name;
        // The spans only view the vectors above, which must therefore outlive the table.
        std::span<const float> first;
        std::span<const float> second;
        double correlation;
    };
    const Case cases[] = {
        {"itself", a, a, 1},
        {"negated", a, negated, -1},
        {"scaled and shifted", a, scaledAndShifted, 1},
        {"a constant", constant, a, 0},
        {"lengths 12 and 11", a, eleven, 0},
        {"nothing", {}, {}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(AudioFingerprint::correlate(c.first, c.second), c.correlation, 1e-6) << c.name;
    }
}

TEST(AudioFingerprint, SummariesAreTheMeanOfTheFrames)
{
    const AudioFingerprint::Features one {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const AudioFingerprint::Features other {3, 2, 1, 0, -1, -2, -3, -4, -5, -6, -7, -8};
    EXPECT_EQ(AudioFingerprint::summarise({}), AudioFingerprint::Features {});
    EXPECT_EQ(AudioFingerprint::summarise(std::vector {one}), one);
    // Each position is averaged separately: the first is (1 + 3) / 2 and the last (12 - 8) / 2.
    // These small whole numbers are exact in float, so equality is a fair check.
    const AudioFingerprint::Features mean {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    EXPECT_EQ(AudioFingerprint::summarise(std::vector {one, other}), mean);
}

TEST(AudioFingerprint, AFrameOfSilenceHasFlatFeatures)
{
    const AudioFingerprint::Features features = AudioFingerprint::frame(std::vector<float>(512, 0.0f), sampleRate);
    for (const float value : features) {
        // A NaN or infinity fails this too, so zero energy must still yield finite features.
        EXPECT_NEAR(value, 0.0f, 1e-3f);
    }
}

TEST(AudioFingerprint, RefusesFramesItCannotAnalyse)
{
    EXPECT_THROW(AudioFingerprint::frame(std::vector<float>(511, 0.0f), sampleRate), std::invalid_argument);
    EXPECT_THROW(AudioFingerprint::frame(std::vector<float>(513, 0.0f), sampleRate), std::invalid_argument);
    // The frame length is valid here, so the rate alone must cause the exception.
    for (const double rate : {0.0, -48000.0, double(infinity), double(std::nanf(""))}) {
        EXPECT_THROW(AudioFingerprint::frame(std::vector<float>(512, 0.0f), rate), std::invalid_argument) << rate;
    }
}

TEST(AudioFingerprint, TheFiltersReachUpToEightKilohertzOrHalfTheRate)
{
    struct Case
    {
        double sampleRate;
        double top;
    };
    for (const Case &c : {Case {8000, 4000}, Case {16000, 8000}, Case {44100, 8000}, Case {48000, 8000}}) {
        const MelFilterbank &filters = MelFilterbank::forSampleRate(c.sampleRate);
        const double binWidth = c.sampleRate / 512;
        // Both extremes start at the opposite end, so the first positive weight replaces them. If
        // no weight were positive, highest would stay 0 and miss the lower bound on the top.
        int highest = 0;
        int lowest = MelFilterbank::binCount;
        for (int k = 0; k < MelFilterbank::binCount; ++k) {
            for (int m = 0; m < MelFilterbank::filterCount; ++m) {
                if (filters.weight(m, k) > 0) {
                    highest = std::max(highest, k);
                    lowest = std::min(lowest, k);
                }
            }
        }
        // The four bounds pin the edges to within one bin. At 48000 a bin is 93.75 Hz wide, so the
        // highest must be bin 85 (7968.75 Hz) and the lowest bin 1 (93.75 Hz).
        EXPECT_LE(highest * binWidth, c.top) << c.sampleRate;
        EXPECT_GE(highest * binWidth, c.top - binWidth) << c.sampleRate;
        EXPECT_GE(lowest * binWidth, 80) << c.sampleRate;
        EXPECT_LT(lowest * binWidth, 80 + binWidth) << c.sampleRate;
    }
}

TEST(AudioFingerprint, EachRateGetsOneFilterbankEvenWhenThreadsRace)
{
    constexpr int threadCount = 8;
    std::vector<const MelFilterbank *> seen(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // Each thread writes its own slot of a vector sized beforehand, so no lock is needed; t is
        // captured by value because the loop goes on changing it.
        threads.emplace_back([&seen, t] { seen[std::size_t(t)] = &MelFilterbank::forSampleRate(22050); });
    }
    for (std::thread &thread : threads) {
        // Joining comes first so that the writes to seen are complete and visible before they are
        // read.
        thread.join();
    }
    for (const MelFilterbank *bank : seen) {
        EXPECT_EQ(bank, &MelFilterbank::forSampleRate(22050));
    }
    EXPECT_NE(&MelFilterbank::forSampleRate(22050), &MelFilterbank::forSampleRate(48000));
}

TEST(AudioFingerprint, TheSameSoundHeardByTwoDevicesCorrelates)
{
    const std::vector<float> sound = voiceLike(1, 24000);
    const AudioFingerprint::Features here = Signals::fingerprintOf(sound, sampleRate);

    // Another device: quieter, with its own noise, and its fingerprint has
    // travelled as text.
    const std::vector<float> there = Signals::mixed(sound, Signals::noise(2, 0.003, sound.size()), 1.0f);
    std::vector<float> quieter;
    for (const float sample : there) {
        quieter.push_back(0.4f * sample);
    }
    const QString travelled = AudioFingerprint::encode(Signals::fingerprintOf(quieter, sampleRate));
    const auto received = AudioFingerprint::decode(travelled);
    ASSERT_TRUE(received);

    EXPECT_NEAR(AudioFingerprint::correlate(here, here), 1.0, 1e-6);
    // The received values are whole numbers from -127 to 127 and carry a second noise, so
    // agreement is close but not exact.
    EXPECT_GT(AudioFingerprint::correlate(here, *received), 0.95);
}

// The fingerprint follows the spectral envelope: sounds whose energy lies in
// different bands come out near 0.
TEST(AudioFingerprint, SoundsInDifferentBandsDoNotCorrelate)
{
    const std::vector<float> voice = voiceLike(3, 24000);
    const std::vector<float> hum = band(200, 600, 4, 24000);
    const std::vector<float> chime = band(1000, 2000, 5, 24000);
    const std::vector<float> hiss = band(5000, 7000, 6, 24000);
    struct Case
    {
        const char *name;
        const std::vector<float> &first;
        const std::vector<float> &second;
    };
    // The voice also has harmonics between 1000 and 2000 Hz, so its pairing with the chime depends
    // on how energy is spread, not on separate frequencies.
    const Case cases[] = {
        {"voice and chime", voice, chime},
        {"hum and hiss", hum, hiss},
        {"chime and hiss", chime, hiss},
    };
    for (const Case &c : cases) {
        const double correlation = AudioFingerprint::correlate(Signals::fingerprintOf(c.first, sampleRate),
                                                               Signals::fingerprintOf(c.second, sampleRate));
        // The absolute value matters: a strong negative correlation would also mean the two sounds
        // are related.
        EXPECT_LT(std::abs(correlation), 0.3) << c.name;
    }
}

} // namespace
