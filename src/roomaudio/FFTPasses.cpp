#include "roomaudio/FFTPasses.h"

#include <cmath>

// Where the toolchain can choose a function per processor when the program
// loads, each kernel also gets 512- and 256-bit vector versions: they more
// than halve the transform's time on processors that have them. Not under
// ThreadSanitizer: the choosing runs before its runtime is up and crashes.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
#define PLENDIX_VECTOR_KERNEL __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define PLENDIX_VECTOR_KERNEL
#endif

namespace FFTPasses {

namespace {

// The butterflies of one block. Separate restrict pointers let the compiler
// vectorise across i.
PLENDIX_VECTOR_KERNEL
void radix2Block(double *__restrict r0, double *__restrict i0, double *__restrict r1, double *__restrict i1,
                 const double *__restrict cos1, const double *__restrict sin1, int span)
{
    for (int i = 0; i < span; ++i) {
        const double tr = cos1[i] * r1[i] + sin1[i] * i1[i];
        const double ti = cos1[i] * i1[i] - sin1[i] * r1[i];
        r1[i] = r0[i] - tr;
        i1[i] = i0[i] - ti;
        r0[i] += tr;
        i0[i] += ti;
    }
}

// In bit-reversed order the four transforms hold the samples whose index
// leaves 0, 2, 1 and 3 over a multiple of 4, hence the twiddles 1, W^2i, W^i
// and W^3i.
PLENDIX_VECTOR_KERNEL
void radix4Block(double *__restrict r0, double *__restrict i0, double *__restrict r1, double *__restrict i1,
                 double *__restrict r2, double *__restrict i2, double *__restrict r3, double *__restrict i3,
                 const double *__restrict twiddles, int span)
{
    const double *cos1 = twiddles;
    const double *sin1 = cos1 + span;
    const double *cos2 = sin1 + span;
    const double *sin2 = cos2 + span;
    const double *cos3 = sin2 + span;
    const double *sin3 = cos3 + span;
    for (int i = 0; i < span; ++i) {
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

} // namespace

void radix2(double *re, double *im, int pairs, int span, const double *twiddles)
{
    for (int start = 0; start < pairs; start += 2 * span) {
        radix2Block(re + start, im + start, re + start + span, im + start + span, twiddles, twiddles + span, span);
    }
}

void radix4(double *re, double *im, int pairs, int span, const double *twiddles)
{
    for (int start = 0; start < pairs; start += 4 * span) {
        double *r = re + start;
        double *m = im + start;
        radix4Block(r, m, r + span, m + span, r + 2 * span, m + 2 * span, r + 3 * span, m + 3 * span, twiddles, span);
    }
}

// Z[k] = E[k] + i × O[k] mixes the spectra E and O of the even and the odd
// samples; X[k] = E[k] + W^k × O[k] with W = e^(−2πi/N). E[k] and O[k] come
// from Z[k] and the conjugate of Z[pairs − k], and the same two values give
// |X[pairs − k]| = |E[k] − W^k × O[k]|, so each pair of bins is read once.
PLENDIX_VECTOR_KERNEL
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
    // Bin pairs/2 is its own mirror: there X = conj(Z).
    if (pairs >= 2) {
        power[middle] = re[middle] * re[middle] + im[middle] * im[middle];
    }
    const double direct = re[0] + im[0];
    power[0] = direct * direct;
}

PLENDIX_VECTOR_KERNEL
void rootsInto(const double *__restrict power, float *__restrict magnitudes, int count)
{
    for (int k = 0; k < count; ++k) {
        magnitudes[k] = float(std::sqrt(power[k]));
    }
}

} // namespace FFTPasses
