/*
 * Turns a camera filter and a moment in time into one colour matrix and runs a picture through it.
 * grade() picks the settings, moving some of them with sine waves or smoothed noise; matrix()
 * folds them into one affine map; apply() reorders that map for the pixel layout and hands it to
 * OpenCV. Nothing is kept between calls, so the same filter and time give the same grade.
 */
#include "effects/CameraFilters.h"
#include "effects/PictureMat.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <numbers>

namespace {

using Matrix = CameraFilters::ColorMatrix;

constexpr double kPi = std::numbers::pi;

// The angle in radians within a repeating cycle: 875 ms into a period of 3500 ms gives π/2, where
// the sine peaks.
double phase(double milliseconds, double period)
{
    return milliseconds / period * 2 * kPi;
}

// Flooring, unlike truncation, keeps negative input from giving a negative result: −0.3 becomes
// 0.7. hash() relies on it, since its sine can be negative.
double fract(double value)
{
    return value - std::floor(value);
}

// A repeatable scatter of values between −1 and 1. It has no generator state, so two neighbouring
// stretches of smoothNoise() agree on the value where they meet.
double hash(double k)
{
    return 2 * fract(std::sin(12.9898 * k) * 43758.5453) - 1;
}

// a · b as affine maps (b first).
Matrix compose(const Matrix &a, const Matrix &b)
{
    Matrix result {};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            // The fourth row of an affine map is implicitly (0, 0, 0, 1), so a's own offset enters
            // the last column only; b's offset gets there through a's linear part in the loop
            // below.
            double sum = column == 3 ? a[row][3] : 0;
            for (int k = 0; k < 3; ++k) {
                sum += a[row][k] * b[k][column];
            }
            result[row][column] = sum;
        }
    }
    return result;
}

Matrix identity()
{
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
}

// Blends each channel with the luma: 1 leaves the colour alone, 0 gives grey, more than 1 pushes
// away from grey. The weights add up to 1, so greys keep their value at any amount. At 1.18 the
// red row's own entry is 0.2125 · (−0.18) + 1.18 ≈ 1.142.
Matrix saturation(double amount)
{
    const double luma[] = {0.2125, 0.7154, 0.0721};
    Matrix result {};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            result[row][column] = luma[column] * (1 - amount) + (row == column ? amount : 0);
        }
    }
    return result;
}

Matrix sepia(double intensity)
{
    const Matrix tone {{{0.393, 0.769, 0.189, 0}, {0.349, 0.686, 0.168, 0}, {0.272, 0.534, 0.131, 0}}};
    Matrix result {};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            result[row][column] = tone[row][column] * intensity + (row == column ? 1 - intensity : 0);
        }
    }
    return result;
}

// Brightness is an amount added, 0 being neutral, and contrast pivots on mid-grey. The brighten
// filter arrives as 0.16 and 1.08, which gives an offset of −0.34 · 1.08 + 0.5 ≈ 0.133.
Matrix brightnessThenContrast(double brightness, double contrast)
{
    // (c + brightness − 0.5) · contrast + 0.5
    const double offset = (brightness - 0.5) * contrast + 0.5;
    return {{{contrast, 0, 0, offset}, {0, contrast, 0, offset}, {0, 0, contrast, offset}}};
}

// A rotation of the chroma plane of YIQ. Positive angles turn red towards
// magenta and blue: the grades' angles are written that way ("cool" turns
// by +16°, "warm" by −10°).
Matrix hueRotation(double degrees)
{
    const double toYiq[3][3] = {{0.299, 0.587, 0.114}, {0.596, -0.274, -0.322}, {0.211, -0.523, 0.312}};
    const double toRgb[3][3] = {{1, 0.956, 0.621}, {1, -0.272, -0.647}, {1, -1.106, 1.703}};
    const double angle = degrees * kPi / 180;
    const double rotate[3][3]
        = {{1, 0, 0}, {0, std::cos(angle), -std::sin(angle)}, {0, std::sin(angle), std::cos(angle)}};
    Matrix result {};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            double sum = 0;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    sum += toRgb[row][i] * rotate[i][j] * toYiq[j][column];
                }
            }
            result[row][column] = sum;
        }
    }
    return result;
}

} // namespace

// Meets hash() at whole numbers and eases between them: a fraction of 0.25 gives the next value a
// weight of 0.0625 · 2.5 ≈ 0.156. The weight is flat at both ends, so the curve has no kinks.
double CameraFilters::smoothNoise(double x)
{
    const double i = std::floor(x);
    const double f = x - i;
    const double u = f * f * (3 - 2 * f);
    return hash(i) * (1 - u) + hash(i + 1) * u;
}

CameraFilters::Grade CameraFilters::grade(CameraFilter filter, double seconds)
{
    const double t = seconds * 1000;
    switch (filter) {
    case CameraFilter::natural: return {};
    case CameraFilter::brighten: return {.brightness = 1.16, .contrast = 1.08, .saturation = 1.06};
    case CameraFilter::warm: return {.saturation = 1.18, .hue = -10, .sepia = 0.3};
    case CameraFilter::cool: return {.contrast = 1.06, .saturation = 1.12, .hue = 16};
    case CameraFilter::softContrast: return {.contrast = 1.22, .saturation = 1.1};
    case CameraFilter::blackAndWhite: return {.contrast = 1.04, .desaturation = 1};
    case CameraFilter::lowLightBoost: return {.brightness = 1.34, .contrast = 1.18, .saturation = 1.12};
    case CameraFilter::neonLounge: {
        // The hue swings between 15 and 35 degrees; the 0.7 radians added for saturation keep the
        // two from peaking together.
        const double phi = phase(t, 3500);
        return {.brightness = 0.9,
                .contrast = 1.18,
                .saturation = 1.55 + 0.1 * std::sin(0.7 + phi),
                .hue = 25 + 10 * std::sin(phi)};
    }
    case CameraFilter::campfire: {
        // The noise heads for a new value every 110 ms, and brightness stays between 1.00 and
        // 1.16.
        const double n = smoothNoise(t / 110);
        return {.brightness = 1.08 + 0.08 * n, .saturation = 1.35 + 0.05 * n, .hue = -18, .sepia = 0.6};
    }
    case CameraFilter::aurora: {
        const double phi = phase(t, 10000);
        return {.brightness = 1.08,
                .contrast = 0.94,
                .saturation = 1.35 + 0.1 * std::sin(1.2 + phi),
                .hue = 40 + 10 * std::sin(phi)};
    }
    case CameraFilter::sunset: {
        const double phi = phase(t, 20000);
        return {.brightness = 1.06,
                .saturation = 1.45 + 0.1 * std::sin(0.8 + phi),
                .hue = -35 + 12 * std::sin(phi),
                .sepia = 0.5};
    }
    case CameraFilter::loFiChill: return {.brightness = 0.94, .contrast = 0.85, .saturation = 0.55, .sepia = 0.55};
    case CameraFilter::focusDark: return {.brightness = 0.85, .contrast = 0.82, .saturation = 0.55};
    }
    // Reached only by a value that matches no case; the grade is then neutral.
    return {};
}

// Each step is composed onto the left of the result, so it acts after the earlier ones. The steps
// do not commute in general: changing their order changes the look of the filters. A neutral grade
// skips them all and gives the identity.
CameraFilters::ColorMatrix CameraFilters::matrix(const Grade &grade)
{
    Matrix result = identity();
    if (grade.sepia > 0) {
        result = compose(sepia(grade.sepia), result);
    }
    if (grade.desaturation > 0) {
        result = compose(saturation(1 - grade.desaturation), result);
    }
    if (grade.saturation != 1 || grade.contrast != 1 || grade.brightness != 1) {
        result = compose(brightnessThenContrast(grade.brightness - 1, grade.contrast),
                         compose(saturation(grade.saturation), result));
    }
    // The rounded YIQ tables do not multiply back to an exact identity (red gives about 0.9998),
    // so no turn must mean no step.
    if (grade.hue != 0) {
        result = compose(hueRotation(grade.hue), result);
    }
    return result;
}

void CameraFilters::apply(const Grade &grade, const QImage &source, QImage &target)
{
    const Matrix m = matrix(grade);
    // Pixels are B, G, R, A in memory; offsets scale to 8-bit values and
    // alpha passes through.
    const int rgbToBgr[] = {2, 1, 0};
    cv::Matx<float, 4, 5> transform = cv::Matx<float, 4, 5>::zeros();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Both indices are swapped, as input and output are both in B, G, R order: the red row
            // 0 lands in row 2.
            transform(rgbToBgr[row], rgbToBgr[column]) = float(m[std::size_t(row)][std::size_t(column)]);
        }
        transform(rgbToBgr[row], 4) = float(m[std::size_t(row)][3] * 255);
    }
    // The matrix starts as zeros, so without this entry alpha would come out as 0.
    transform(3, 3) = 1;
    if (target.size() != source.size() || target.format() != source.format()) {
        target = QImage(source.size(), source.format());
    }
    cv::Mat output = PictureMat::view(target);
    // Values are clamped to 0 to 255 only here, so a step may overshoot and a later one bring the
    // colour back.
    cv::transform(PictureMat::view(source), output, transform);
}
