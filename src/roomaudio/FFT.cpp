#include "FFT.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

// A real frame of N samples is transformed as N/2 complex pairs
// z[n] = x[2n] + i × x[2n + 1], and the spectra of the even and the odd
// samples are then separated from the result: half the work of a complex
// transform of N points. The N/2-point transform runs in radix-4 passes
// (one radix-2 pass first when log2(N/2) is odd), which reads and writes the
// data half as often as radix-2 and needs three twiddle products per four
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

bool startsWithRadix2(int pairs)
{
    return std::countr_zero(unsigned(pairs)) % 2 == 1;
}

void radix2Pass(double *__restrict re, double *__restrict im, int pairs)
{
    for (int u = 0; u < pairs; u += 2) {
        const double r = re[u + 1];
        const double i = im[u + 1];
        re[u + 1] = re[u] - r;
        im[u + 1] = im[u] - i;
        re[u] += r;
        im[u] += i;
    }
}

// One radix-4 butterfly for each i below quarter, over four neighbouring
// transforms of quarter points (separate pointers, so the compiler may
// vectorise across i).
void radix4Butterflies(double *__restrict r0, double *__restrict i0, double *__restrict r1, double *__restrict i1,
                       double *__restrict r2, double *__restrict i2, double *__restrict r3, double *__restrict i3,
                       const double *__restrict twiddles, int quarter)
{
    const double *cos1 = twiddles;
    const double *sin1 = cos1 + quarter;
    const double *cos2 = sin1 + quarter;
    const double *sin2 = cos2 + quarter;
    const double *cos3 = sin2 + quarter;
    const double *sin3 = cos3 + quarter;
    for (int i = 0; i < quarter; ++i) {
        // (c − i s) × (r + i × m)
        const double ar = cos2[i] * r1[i] + sin2[i] * i1[i];
        const double ai = cos2[i] * i1[i] - sin2[i] * r1[i];
        const double br = cos1[i] * r2[i] + sin1[i] * i2[i];
        const double bi = cos1[i] * i2[i] - sin1[i] * r2[i];
        const double cr = cos3[i] * r3[i] + sin3[i] * i3[i];
        const double ci = cos3[i] * i3[i] - sin3[i] * r3[i];
        const double sumR = r0[i] + ar;
        const double sumI = i0[i] + ai;
        const double differenceR = r0[i] - ar;
        const double differenceI = i0[i] - ai;
        const double outerR = br + cr;
        const double outerI = bi + ci;
        const double innerR = br - cr;
        const double innerI = bi - ci;
        r0[i] = sumR + outerR;
        i0[i] = sumI + outerI;
        r2[i] = sumR - outerR;
        i2[i] = sumI - outerI;
        // ∓i × inner
        r1[i] = differenceR + innerI;
        i1[i] = differenceI - innerR;
        r3[i] = differenceR - innerI;
        i3[i] = differenceI + innerR;
    }
}

// Combines every four neighbouring transforms of quarter points into one of
// 4 × quarter points. In bit-reversed order the four hold the samples whose
// index leaves 0, 2, 1 and 3 over a multiple of 4, hence the twiddles W^2i,
// W^i and W^3i of the second, third and fourth.
void radix4Pass(double *re, double *im, int pairs, int quarter, const double *twiddles)
{
    for (int start = 0; start < pairs; start += 4 * quarter) {
        double *r = re + start;
        double *m = im + start;
        radix4Butterflies(r, m, r + quarter, m + quarter, r + 2 * quarter, m + 2 * quarter, r + 3 * quarter,
                          m + 3 * quarter, twiddles, quarter);
    }
}

// Z[k] = E[k] + i × O[k] mixes the spectra E and O of the even and the odd
// samples; X[k] = E[k] + W^k × O[k] with W = e^(−2πi/N). E[k] and O[k] come
// from Z[k] and the conjugate of Z[N/2 − k], and the same two values give
// |X[N/2 − k]| = |E[k] − W^k × O[k]|, so each pair of bins is read once.
// Writes |X[k]|² for k = 0 … N/2 − 1.
void splitIntoPowers(const double *__restrict re, const double *__restrict im, const double *__restrict cosTable,
                     const double *__restrict sinTable, double *__restrict power, int pairs)
{
    const int middle = pairs / 2;
    for (int k = 1; k < middle; ++k) {
        const int mirror = pairs - k;
        const double evenRe = 0.5 * (re[k] + re[mirror]);
        const double evenIm = 0.5 * (im[k] - im[mirror]);
        const double oddRe = 0.5 * (im[k] + im[mirror]);
        const double oddIm = -0.5 * (re[k] - re[mirror]);
        const double turnedRe = cosTable[k] * oddRe + sinTable[k] * oddIm;
        const double turnedIm = cosTable[k] * oddIm - sinTable[k] * oddRe;
        const double upperRe = evenRe + turnedRe;
        const double upperIm = evenIm + turnedIm;
        const double lowerRe = evenRe - turnedRe;
        const double lowerIm = evenIm - turnedIm;
        power[k] = upperRe * upperRe + upperIm * upperIm;
        power[mirror] = lowerRe * lowerRe + lowerIm * lowerIm;
    }
    // Bin N/4 is its own mirror: X = conj(Z).
    if (pairs >= 2) {
        power[middle] = re[middle] * re[middle] + im[middle] * im[middle];
    }
    const double direct = re[0] + im[0];
    power[0] = direct * direct;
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
    auto &slot = m_instances[size];
    if (!slot) {
        slot.reset(new FFT(size));
    }
    return *slot;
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
    const int pairs = size / 2;
    for (int quarter = startsWithRadix2(pairs) ? 2 : 1; quarter * 4 <= pairs; quarter *= 4) {
        for (int power = 1; power <= 3; ++power) {
            for (const auto function : {static_cast<double (*)(double)>(std::cos), static_cast<double (*)(double)>(std::sin)}) {
                for (int i = 0; i < quarter; ++i) {
                    m_passTwiddles.push_back(function(twoPi * double(power * i) / double(4 * quarter)));
                }
            }
        }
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
    loadPairs(samples, window, re, im);
    transformPairs(re, im);
    double *power = scratch.power.data();
    splitIntoPowers(re, im, m_cosTable.data(), m_sinTable.data(), power, pairs);
    for (int k = 0; k < pairs; ++k) {
        out[std::size_t(k)] = float(std::sqrt(power[k]));
    }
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

void FFT::transformPairs(double *re, double *im) const
{
    const int pairs = m_size / 2;
    int quarter = 1;
    if (startsWithRadix2(pairs)) {
        radix2Pass(re, im, pairs);
        quarter = 2;
    }
    const double *twiddles = m_passTwiddles.data();
    for (; quarter * 4 <= pairs; quarter *= 4) {
        radix4Pass(re, im, pairs, quarter, twiddles);
        twiddles += 6 * quarter;
    }
}
