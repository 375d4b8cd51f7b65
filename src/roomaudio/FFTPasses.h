#pragma once

// The butterfly kernels of FFT over split real and imaginary arrays of
// `pairs` complex points. A twiddle (c, s) stands for c − i × s.
namespace FFTPasses {

// Four-point transform of z0 … z3 in natural order into out[0 … 3].
inline void fourPoint(const double zr[4], const double zi[4], double *outRe, double *outIm)
{
    const double sumR = zr[0] + zr[2];
    const double sumI = zi[0] + zi[2];
    const double differenceR = zr[0] - zr[2];
    const double differenceI = zi[0] - zi[2];
    const double outerR = zr[1] + zr[3];
    const double outerI = zi[1] + zi[3];
    const double innerR = zr[1] - zr[3];
    const double innerI = zi[1] - zi[3];
    outRe[0] = sumR + outerR;
    outIm[0] = sumI + outerI;
    outRe[1] = differenceR + innerI;
    outIm[1] = differenceI - innerR;
    outRe[2] = sumR - outerR;
    outIm[2] = sumI - outerI;
    outRe[3] = differenceR - innerI;
    outIm[3] = differenceI + innerR;
}

// Combines neighbouring transforms of span points two at a time; twiddles
// holds span cos values, then span sin values.
void radix2(double *re, double *im, int pairs, int span, const double *twiddles);

// Combines neighbouring transforms of span points four at a time; twiddles
// holds the cos and sin runs of W^i, W^2i and W^3i.
void radix4(double *re, double *im, int pairs, int span, const double *twiddles);

// |X[k]|² for k = 0 … pairs − 1 of the 2 × pairs real samples whose pairs
// were transformed into re and im; cosTable and sinTable as FFT's.
void splitIntoPowers(const double *re, const double *im, const double *cosTable, const double *sinTable, double *power,
                     int pairs);

void rootsInto(const double *power, float *magnitudes, int count);

} // namespace FFTPasses
