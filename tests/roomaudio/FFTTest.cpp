/*
 * Checks the FFT against spectra worked out by hand and against a plain term-by-term sum. The
 * tests fetch transforms through FFT::cache().instance(size), which hands out a reference to one
 * shared object per size, then pass a frame and a window to magnitudes or decibels and read size /
 * 2 + 1 bins. Bad sizes are refused when a transform is fetched, bad lengths when it is used. The
 * last test calls one transform from several threads at once, since sharing by reference is how
 * the cache is meant to be used.
 */
#include "roomaudio/FFT.h"
#include "roomaudio/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace {

// |Σ x[n] × w[n] × e^(−2πi × k × n / N)| for k = 0 … N/2, term by term.
std::vector<double> directMagnitudes(std::span<const float> samples, std::span<const float> window)
{
    const std::size_t n = samples.size();
    std::vector<double> result;
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum;
        for (std::size_t i = 0; i < n; ++i) {
            // The exponential repeats every n steps, so reducing k × i modulo n leaves the phase
            // as it is and keeps the angle within one turn. For n = 4096 the raw product reaches
            // 2048 × 4095, where cos and sin would lose precision.
            const double angle = -2 * std::numbers::pi * double((k * i) % n) / double(n);
            // The windowed sample is multiplied in float and only then widened; the sum itself
            // runs in double.
            sum += double(samples[i] * window[i]) * std::polar(1.0, angle);
        }
        result.push_back(std::abs(sum));
    }
    return result;
}

TEST(FFT, TheCacheHoldsOneTransformPerSize)
{
    const FFT &first = FFT::cache().instance(512);
    // Comparing addresses, not contents, shows that the second call returned the same object.
    EXPECT_EQ(&FFT::cache().instance(512), &first);
    EXPECT_EQ(first.size(), 512);
    EXPECT_NE(&FFT::cache().instance(4096), &first);
}

TEST(FFT, RefusesSizesThatAreNoPowerOfTwo)
{
    // 12 is a multiple of four and 4095 is one short of 4096, so neither an evenness check nor a
    // rough range check would be enough.
    for (const int size : {0, -4, 3, 12, 4095}) {
        EXPECT_THROW(FFT::cache().instance(size), std::invalid_argument) << size;
    }
}

TEST(FFT, RefusesInputsOfTheWrongLength)
{
    const FFT &fft = FFT::cache().instance(8);
    const std::vector<float> eight(8, 1.0f);
    const std::vector<float> seven(7, 1.0f);
    const std::vector<float> nine(9, 1.0f);
    EXPECT_THROW(fft.magnitudes(seven, eight), std::invalid_argument);
    // The frame must have exactly size() values: nine are refused here even though a nine-value
    // window is accepted below.
    EXPECT_THROW(fft.magnitudes(nine, nine), std::invalid_argument);
    EXPECT_THROW(fft.magnitudes(eight, seven), std::invalid_argument);
    // Eight samples give 8 / 2 + 1 = 5 bins, so room for four is one too few.
    std::vector<float> wrongOut(4);
    EXPECT_THROW(fft.magnitudes(eight, eight, wrongOut), std::invalid_argument);
    // A longer window is fine: only its first size() values are used.
    EXPECT_EQ(fft.magnitudes(eight, nine).size(), 5u);
}

TEST(FFT, OrdersIndicesByTheirReversedBits)
{
    // With three bits, index 1 is 001 and reverses to 100, which is 4; index 3 is 011 and reverses
    // to 110, which is 6. Size 1 has no bits to reverse.
    EXPECT_EQ(FFT::cache().instance(8).reversed(), (std::vector<int> {0, 4, 2, 6, 1, 5, 3, 7}));
    EXPECT_EQ(FFT::cache().instance(1).reversed(), (std::vector<int> {0}));
}

TEST(FFT, AConstantFrameHasOnlyADirectComponent)
{
    for (const int size : {1, 2, 4, 8, 512, 4096}) {
        const FFT &fft = FFT::cache().instance(size);
        const std::vector<float> ones(std::size_t(size), 1.0f);
        const std::vector<float> magnitudes = fft.magnitudes(ones, ones);
        ASSERT_EQ(magnitudes.size(), std::size_t(size / 2 + 1)) << size;
        // Sums of up to 4096 ones are whole numbers that a float holds exactly, so no tolerance is
        // needed. Size 1 has this bin alone.
        EXPECT_EQ(magnitudes[0], float(size)) << size;
        for (std::size_t k = 1; k < magnitudes.size(); ++k) {
            EXPECT_EQ(magnitudes[k], 0.0f) << size << " bin " << k;
        }
    }
}

TEST(FFT, DecibelsAreRelativeToAQuarterOfTheSizeAndFloored)
{
    for (const int size : {512, 4096}) {
        const FFT &fft = FFT::cache().instance(size);
        const std::vector<float> ones(std::size_t(size), 1.0f);
        const std::vector<float> zeros(std::size_t(size), 0.0f);

        const std::vector<float> constant = fft.decibels(ones, ones);
        ASSERT_EQ(constant.size(), std::size_t(size / 2 + 1));
        // The bin holds size and the reference is size / 4, so the ratio is 4 at either size:
        // 20·log10(4) = 12.0412.
        EXPECT_NEAR(constant[0], 12.0412f, 1e-3f) << size;
        for (std::size_t k = 1; k < constant.size(); ++k) {
            // A magnitude of zero has no finite logarithm, so the reading stops at the floor of
            // -180.
            EXPECT_FLOAT_EQ(constant[k], -180.0f) << size << " bin " << k;
        }
        for (const float value : fft.decibels(zeros, ones)) {
            EXPECT_FLOAT_EQ(value, -180.0f) << size;
        }
    }
}

TEST(FFT, AgreesWithADirectTransformOnRandomInput)
{
    // The seed moves on with each call, so samples and window differ while every run of the test
    // sees the same numbers.
    std::uint32_t seed = 1;
    for (const int size : {2, 4, 8, 16, 32, 64, 512, 4096}) {
        const std::vector<float> samples = Signals::noise(seed++, 1, std::size_t(size));
        const std::vector<float> window = Signals::noise(seed++, 1, std::size_t(size));
        const std::vector<float> ours = FFT::cache().instance(size).magnitudes(samples, window);
        const std::vector<double> expected = directMagnitudes(samples, window);
        ASSERT_EQ(ours.size(), expected.size());
        for (std::size_t k = 0; k < ours.size(); ++k) {
            // The allowance is relative for large bins and absolute near zero: an expected
            // magnitude of 9 allows an error of 1e-5.
            EXPECT_NEAR(ours[k], expected[k], 1e-6 * (1 + expected[k])) << size << " bin " << k;
        }
    }
}

TEST(FFT, AFullScaleCosineOnABinReadsZeroDecibelsThere)
{
    constexpr int size = 4096;
    std::vector<float> cosine(size);
    for (int n = 0; n < size; ++n) {
        // Exactly 100 whole cycles fit in the frame, which puts the tone on bin 100 and not
        // between two bins.
        cosine[std::size_t(n)] = float(std::cos(2 * std::numbers::pi * 100 * n / size));
    }
    const std::vector<float> decibels = FFT::cache().instance(size).decibels(cosine, Signals::hann(size));
    // A real cosine puts half its amplitude on bin 100, and the Hann window averages one half, so
    // the peak is about 4096 / 4 = 1024, the reference itself. The window gives each direct
    // neighbour half of that, 20·log10(0.5) = -6.02, and next to nothing to bins further away.
    EXPECT_NEAR(decibels[100], 0.0f, 0.01f);
    EXPECT_NEAR(decibels[99], -6.02f, 0.05f);
    EXPECT_NEAR(decibels[101], -6.02f, 0.05f);
    for (const std::size_t far : {97u, 103u, 90u, 110u, 1000u}) {
        EXPECT_LT(decibels[far], -60.0f) << "bin " << far;
    }
}

// The listener and the coordinator transform at the same time on two threads.
TEST(FFT, ThreadsSharingATransformGetTheirOwnResults)
{
    const FFT &fft = FFT::cache().instance(512);
    const std::vector<float> window = Signals::hann(512);
    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> expected;
    for (std::uint32_t seed = 0; seed < 4; ++seed) {
        inputs.push_back(Signals::noise(seed + 100, 1, 512));
        expected.push_back(fft.magnitudes(inputs.back(), window));
    }
    // Each thread counts in its own element, and the vector is not resized while they run, so the
    // counters need no lock.
    std::vector<int> mismatches(inputs.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < inputs.size(); ++t) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 500; ++round) {
                // The same input must give the same floats in each round, so exact comparison
                // works and reveals working memory shared between calls.
                if (fft.magnitudes(inputs[t], window) != expected[t]) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(inputs.size(), 0));
}

} // namespace
