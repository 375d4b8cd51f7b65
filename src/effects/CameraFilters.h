#pragma once

#include "workspace/CameraFilter.h"

#include <QImage>

#include <array>

// The colour grades of the camera filters as pure functions. Every step of a
// grade (sepia tone, desaturation, saturation, brightness, contrast, hue
// rotation) is affine in the colour, so a whole grade is one 3 × 4 matrix on
// (red, green, blue, 1) in [0, 1], applied in a single pass.
namespace CameraFilters {

struct Grade
{
    double brightness = 1;
    double contrast = 1;
    double saturation = 1;
    double hue = 0; // degrees
    double sepia = 0;
    double desaturation = 0;

    bool operator==(const Grade &) const = default;
};

using ColorMatrix = std::array<std::array<double, 4>, 3>;

Grade grade(CameraFilter filter, double seconds);
double smoothNoise(double x);

ColorMatrix matrix(const Grade &grade);
// Writes `source` through the grade into `target` (32-bit pixels), which is
// reallocated only when its size or format differs; source and target may
// be the same picture.
void apply(const Grade &grade, const QImage &source, QImage &target);

} // namespace CameraFilters
