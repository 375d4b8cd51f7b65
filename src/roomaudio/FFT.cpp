#include "roomaudio/FFT.h"

#include "roomaudio/FFTPasses.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

// A real frame of N samples is transformed as N/2 complex pairs
// z[n] = x[2n] + i × x[2n + 1], and the spectra of the even and the odd
// samples are then separated from the result: half the work of a complex
// transform of N points. The N/2-point transform starts with four-point
// transforms read straight from the frame, takes one radix-2 pass when
// log2(N/2) is odd, and finishes in radix-4 passes, which read and write the
// data half as often as radix-2 and need three twiddle products per four
// points instead of four.

namespace {

constexpr double twoPi = 6.283185307179586;
constexpr float decibelFloor = 1e-9f;

bool isPowerOfTwo(int size)
{
    return size > 0 && (size & (size - 1)) == 0;
}

int reverseBits(int value, int bits)
{
    int reversed = 0;
    for (int bit = 0; bit < bits; ++bit) {
        reversed = (reversed << 1) | ((value >> bit) & 1);
    }
    return reversed;
}

// Working arrays of the calling thread, so that transforms on several threads
// never share them and a thread allocates only when it meets a larger size.
struct Scratch
{
    std::vector<double> re;
    std::vector<double> im;
    std::vector<double> power;
};

Scratch &scratchFor(int pairs)
{
    thread_local Scratch scratch;
    if (scratch.re.size() < std::size_t(pairs)) {
        scratch.re.resize(std::size_t(pairs));
        scratch.im.resize(std::size_t(pairs));
        scratch.power.resize(std::size_t(pairs));
    }
    return scratch;
}

} // namespace

FFT::Cache &FFT::cache()
{
    static Cache shared;
    return shared;
}

const FFT &FFT::Cache::instance(int size)
{
    std::lock_guard guard(m_lock);
    auto found = m_instances.find(size);
    if (found == m_instances.end()) {
        found = m_instances.emplace(size, std::unique_ptr<const FFT>(new FFT(size))).first;
    }
    return *found->second;
}

FFT::FFT(int size)
    : m_size(size)
{
    if (!isPowerOfTwo(size)) {
        throw std::invalid_argument("FFT: the size must be a positive power of two");
    }
    const int bits = int(std::log2(double(size)));
    m_reversed.resize(std::size_t(size));
    for (int i = 0; i < size; ++i) {
        m_reversed[std::size_t(i)] = reverseBits(i, bits);
    }
    for (int j = 0; j < size / 2; ++j) {
        m_cosTable.push_back(std::cos(twoPi * double(j) / double(size)));
        m_sinTable.push_back(std::sin(twoPi * double(j) / double(size)));
    }
    planPasses();
}

// The passes after the loading, each with its twiddles W^(p × i) of
// W = e^(−2πi / (radix × span)), i below span, for p = 1 … radix − 1.
void FFT::planPasses()
{
    const int pairs = m_size / 2;
    int span = pairs >= 4 ? 4 : 1;
    const bool oddPower = std::countr_zero(unsigned(pairs)) % 2 == 1;
    while (span < pairs) {
        const int radix = oddPower && m_passes.empty() ? 2 : 4;
        m_passes.push_back({radix, span, m_passTwiddles.size()});
        for (int power = 1; power < radix; ++power) {
            const double step = twoPi * double(power) / double(radix * span);
            for (int i = 0; i < span; ++i) {
                m_passTwiddles.push_back(std::cos(step * double(i)));
            }
            for (int i = 0; i < span; ++i) {
                m_passTwiddles.push_back(std::sin(step * double(i)));
            }
        }
        span *= radix;
    }
}

std::vector<float> FFT::magnitudes(std::span<const float> samples, std::span<const float> window) const
{
    std::vector<float> result(static_cast<std::size_t>(binCount()));
    magnitudes(samples, window, result);
    return result;
}

void FFT::magnitudes(std::span<const float> samples, std::span<const float> window, std::span<float> out) const
{
    checkInput(samples, window);
    if (out.size() != std::size_t(binCount())) {
        throw std::invalid_argument("FFT: the output must hold size/2 + 1 values");
    }
    if (m_size == 1) {
        out[0] = std::abs(samples[0] * window[0]);
        return;
    }
    const int pairs = m_size / 2;
    Scratch &scratch = scratchFor(pairs);
    double *re = scratch.re.data();
    double *im = scratch.im.data();
    if (pairs >= 4) {
        loadFourPointTransforms(samples, window, re, im);
    } else {
        loadPairs(samples, window, re, im);
    }
    for (const Pass &pass : m_passes) {
        const double *twiddles = m_passTwiddles.data() + pass.twiddles;
        if (pass.radix == 2) {
            FFTPasses::radix2(re, im, pairs, pass.span, twiddles);
        } else {
            FFTPasses::radix4(re, im, pairs, pass.span, twiddles);
        }
    }
    double *power = scratch.power.data();
    FFTPasses::splitIntoPowers(re, im, m_cosTable.data(), m_sinTable.data(), power, pairs);
    FFTPasses::rootsInto(power, out.data(), pairs);
    out[std::size_t(pairs)] = float(std::abs(re[0] - im[0]));
}

std::vector<float> FFT::decibels(std::span<const float> samples, std::span<const float> window) const
{
    std::vector<float> result = magnitudes(samples, window);
    const float reference = float(m_size / 4);
    for (float &value : result) {
        value = 20.0f * std::log10(std::max(value / reference, decibelFloor));
    }
    return result;
}

void FFT::checkInput(std::span<const float> samples, std::span<const float> window) const
{
    if (samples.size() != std::size_t(m_size) || window.size() < std::size_t(m_size)) {
        throw std::invalid_argument("FFT: needs exactly size() samples and a window of at least size() values");
    }
}

// Windows the frame (in single precision, then widened) and stores the pairs
// in bit-reversed order of size/2 points: the even entries of the size-point
// order are exactly that order.
void FFT::loadPairs(std::span<const float> samples, std::span<const float> window, double *re, double *im) const
{
    const int pairs = m_size / 2;
    for (int n = 0; n < pairs; ++n) {
        const auto even = std::size_t(2 * n);
        const auto target = std::size_t(m_reversed[even]);
        re[target] = double(samples[even] * window[even]);
        im[target] = double(samples[even + 1] * window[even + 1]);
    }
}

// The first pass fused with the loading: block b of the bit-reversed order
// holds the pairs p, p + P/4, p + P/2 and p + 3P/4 (P pairs, p the reversal
// of b over log2(P) − 2 bits, which is entry 8b of the size-point order), so
// it becomes their four-point transform at once.
void FFT::loadFourPointTransforms(std::span<const float> samples, std::span<const float> window, double *re,
                                  double *im) const
{
    const int pairs = m_size / 2;
    const int quarter = pairs / 4;
    for (int block = 0; block < quarter; ++block) {
        const int first = m_reversed[std::size_t(8 * block)];
        double zr[4];
        double zi[4];
        for (int k = 0; k < 4; ++k) {
            const auto even = std::size_t(2 * (first + k * quarter));
            zr[k] = double(samples[even] * window[even]);
            zi[k] = double(samples[even + 1] * window[even + 1]);
        }
        FFTPasses::fourPoint(zr, zi, re + 4 * block, im + 4 * block);
    }
}
