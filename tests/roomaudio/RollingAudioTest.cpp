/*
 * Checks a ring of mono samples that is written by append and read by age in seconds, counted back
 * from the newest sample. Most tests append a rising count, so a sample's value is also its
 * position in the stream and a lost, repeated or misplaced sample breaks the run. Capacity,
 * clamping, wrapping and snapshots are tested on one thread, the level on fixed signals. The last
 * test appends on a second thread while the main one reads.
 */
#include "roomaudio/RollingAudio.h"
#include "roomaudio/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A float holds whole numbers exactly up to 16,777,216. The largest count used here is 2,004,800,
// so adding 1 stays exact.
std::vector<float> counting(float first, std::size_t count)
{
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

// Empty and one-sample vectors count as consecutive, which is why callers that need a certain
// length assert the size first.
bool isConsecutive(const std::vector<float> &values)
{
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i] != values[i - 1] + 1) {
            return false;
        }
    }
    return true;
}

TEST(RollingAudio, CapacityIsSecondsTimesRateTowardZeroButAtLeastOne)
{
    struct Case
    {
        double sampleRate;
        double seconds;
        std::int64_t capacity;
    };
    // At 10 Hz, 0.35 s makes 3.5 samples and is cut to 3. Zero and negative lengths still give a
    // ring of one sample.
    const Case cases[] = {
        {48000, 3, 144000}, {44100, 3, 132300}, {10, 0.35, 3}, {48000, 0, 1}, {48000, -2, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RollingAudio(c.sampleRate, c.seconds).capacity(), c.capacity) << c.sampleRate << " × " << c.seconds;
    }
}

TEST(RollingAudio, RefusesASizeThatIsNoSampleCount)
{
    // 1e300 is finite, but times 48000 it is far beyond what a 64-bit sample count can hold.
    for (const double seconds : {std::numeric_limits<double>::infinity(), nan, 1e300}) {
        EXPECT_THROW(RollingAudio(48000, seconds), std::invalid_argument) << seconds;
    }
}

TEST(RollingAudio, ANewBufferReadsAsZeros)
{
    const RollingAudio audio(48000, 3);
    EXPECT_EQ(audio.capacity(), 144000);
    EXPECT_EQ(audio.written(), 0);
    EXPECT_EQ(audio.range(0, 0.05), std::vector<float>(2400, 0.0f));
}

// A ring of ten samples at 10 Hz after 1 … 14 were appended: it holds 5 … 14
// and its physical end lies between 10 and 11.
TEST(RollingAudio, RangesComeBackInTimeOrderAcrossTheEndOfTheRing)
{
    RollingAudio audio(10, 1);
    audio.append(counting(1, 14));
    struct Case
    {
        double from;
        double to;
        std::vector<float> expected;
    };
    // Ages are turned into samples at 10 Hz: 0.2 to 0.6 skips the newest two, 13 and 14, and
    // returns the four before them. The two ends may come in either order, and an age beyond the
    // ring stops at its oldest sample, 5.
    const Case cases[] = {
        {0, 0.3, {12, 13, 14}},
        {0.3, 0, {12, 13, 14}},
        {0.2, 0.6, {9, 10, 11, 12}},
        {0, 0.8, {7, 8, 9, 10, 11, 12, 13, 14}},
        {0, 10, counting(5, 10)},
        {0.5, 0.5, {}},
        // Negative and undefined ages count as the newest sample.
        {-1, -0.5, {}},
        {-10, 0.2, {13, 14}},
        {nan, 0.2, {13, 14}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(audio.range(c.from, c.to), c.expected) << c.from << " … " << c.to;
    }
    EXPECT_EQ(audio.written(), 14);
}

TEST(RollingAudio, UnwrittenSamplesReadAsZeros)
{
    RollingAudio audio(10, 1);
    audio.append(counting(1, 3));
    // Five samples are asked for and three exist, so the two missing ones are zeros at the old
    // end.
    EXPECT_EQ(audio.range(0, 0.5), (std::vector<float> {0, 0, 1, 2, 3}));
}

TEST(RollingAudio, OneAppendLongerThanTheRingKeepsItsNewestSamples)
{
    RollingAudio audio(10, 1);
    audio.append(counting(1, 25));
    EXPECT_EQ(audio.range(0, 1), counting(16, 10));
    EXPECT_EQ(audio.written(), 25);
}

TEST(RollingAudio, CaptureSizedBuffersWrapWithoutASeam)
{
    RollingAudio audio(48000, 3);
    float next = 1;
    // The loop ends after 147 buffers, at 150528 samples. The ring's 144000 are no multiple of
    // 1024, so its end falls inside a buffer and that append has to be split.
    while (audio.written() < 150000) {
        audio.append(counting(next, 1024));
        next += 1024;
    }
    const std::vector<float> whole = audio.range(0, 3);
    ASSERT_EQ(whole.size(), 144000u);
    EXPECT_TRUE(isConsecutive(whole));
    EXPECT_EQ(whole.back(), next - 1);

    const std::vector<float> newest = audio.range(0, 0.5);
    ASSERT_EQ(newest.size(), 24000u);
    EXPECT_TRUE(isConsecutive(newest));
    EXPECT_EQ(newest.back(), next - 1);
}

TEST(RollingAudio, SnapshotsHoldTheNewestSamplesAndTheirRanges)
{
    RollingAudio audio(48000, 3);
    audio.append(counting(1, 150000));
    // The newest 120000 of 150000 samples are 30001 to 150000. Ages in the snapshot count back
    // from its own newest sample, and its oldest age is 2.5 s, so 2.0 to 10 gives the same 24000
    // samples as 2.5 to 2.0.
    const RollingAudio::Snapshot snapshot = audio.snapshot(2.5);
    ASSERT_EQ(snapshot.samples.size(), 120000u);
    EXPECT_EQ(snapshot.sampleRate, 48000);
    EXPECT_EQ(snapshot.samples.back(), 150000);
    EXPECT_TRUE(isConsecutive(snapshot.samples));

    EXPECT_EQ(snapshot.range(0, 0.5), counting(126001, 24000));
    EXPECT_EQ(snapshot.range(2.5, 2.0), counting(30001, 24000));
    EXPECT_EQ(snapshot.range(2.0, 10), counting(30001, 24000));
    EXPECT_TRUE(snapshot.range(1, 1).empty());
    EXPECT_TRUE(snapshot.range(-2, -1).empty());

    EXPECT_TRUE(audio.snapshot(-1).samples.empty());
    EXPECT_EQ(audio.snapshot(10).samples.size(), 144000u);
}

TEST(RollingAudio, LevelInDbFs)
{
    const double minusInfinity = -std::numeric_limits<double>::infinity();
    struct Case
    {
        const char *name;
        std::vector<float> samples;
        double level;
    };
    // The level follows the RMS: 0.5 gives 20·log10(0.5) = -6.0206 dB, and a full sine 1/√2, or
    // -3.0103 dB. At 100 Hz one period is exactly 480 samples.
    const Case cases[] = {
        {"no samples", {}, minusInfinity},
        {"digital silence", std::vector<float>(480, 0.0f), minusInfinity},
        {"full-scale constant", std::vector<float>(480, 1.0f), 0},
        {"half-scale constant", std::vector<float>(480, -0.5f), -6.0206},
        {"one period of a full-scale sine", Signals::sine(100, 1, 48000, 480), -3.0103},
    };
    for (const Case &c : cases) {
        const double level = RollingAudio::levelDbFs(c.samples);
        // Infinity minus infinity is NaN, so a tolerance check would fail on two equal infinite
        // levels.
        if (std::isinf(c.level)) {
            EXPECT_EQ(level, c.level) << c.name;
        } else {
            EXPECT_NEAR(level, c.level, 1e-4) << c.name;
        }
    }
}

// The capture thread appends while an analysis thread reads: every range must
// be one unbroken stretch of the appended count.
TEST(RollingAudio, ReadersNeverSeeAHalfWrittenAppend)
{
    RollingAudio audio(48000, 0.1);
    // The ring is filled before the thread starts, since leading zeros would read as a broken
    // count.
    audio.append(counting(1, 4800));
    std::atomic<bool> done = false;
    std::thread capture([&] {
        float next = 4801;
        for (int buffer = 0; buffer < 2000; ++buffer) {
            audio.append(counting(next, 1000));
            next += 1000;
        }
        done = true;
    });
    int torn = 0;
    while (!done) {
        if (!isConsecutive(audio.range(0, 0.1))) {
            ++torn;
        }
    }
    capture.join();
    EXPECT_EQ(torn, 0);
}

} // namespace
