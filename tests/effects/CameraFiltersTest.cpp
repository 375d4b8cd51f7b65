/*
 * Checks the colour filters in two steps: grade() turns a filter and a time into numbers, and
 * apply() paints a picture with them. Still filters are compared as pictures at several times,
 * while animated ones are compared as numbers at chosen points of their cycles. The noise behind
 * the campfire flicker is tested by itself, against its formula and its range. The last test
 * checks the direction of the colour changes rather than exact values, and that a picture can be
 * graded in place.
 */
#include "effects/CameraFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using CameraFilters::Grade;

// The still filters do not move with time, and each looks like a choice of
// its own: no two give the same picture, and only natural leaves it alone.
TEST(CameraFiltersTest, TheStillGradesHoldStillAndEachLooksItsOwn)
{
    const CameraFilter still[] = {
        CameraFilter::natural,       CameraFilter::brighten,     CameraFilter::warm,
        CameraFilter::cool,          CameraFilter::softContrast, CameraFilter::blackAndWhite,
        CameraFilter::lowLightBoost, CameraFilter::loFiChill,    CameraFilter::focusDark,
    };
    // Skin, a shadow and a sky: each grade changes at least one of them.
    QImage picture(3, 1, QImage::Format_RGB32);
    picture.setPixelColor(0, 0, QColor(200, 150, 120));
    picture.setPixelColor(1, 0, QColor(40, 35, 30));
    picture.setPixelColor(2, 0, QColor(90, 140, 220));
    QList<QImage> looks;
    for (const CameraFilter filter : still) {
        const std::string name = CameraFilters::rawValue(filter).toStdString();
        QImage now;
        CameraFilters::apply(CameraFilters::grade(filter, 0), picture, now);
        for (const double seconds : {1.7, 60.0}) {
            QImage later;
            CameraFilters::apply(CameraFilters::grade(filter, seconds), picture, later);
            EXPECT_EQ(later, now) << name << " moved at " << seconds << " s";
        }
        // Compares two truth values, so it fails both when natural changes the picture and when
        // another filter leaves it alone.
        EXPECT_EQ(now == picture, filter == CameraFilter::natural) << name;
        // Checked before the append, so a look is never compared with itself and each pair is
        // compared once.
        EXPECT_FALSE(looks.contains(now)) << name << " looks like an earlier filter";
        looks.append(now);
    }
}

TEST(CameraFiltersTest, TheAnimatedGradesFollowTheirClocks)
{
    const double pi = std::numbers::pi;
    // A quarter period in: sin(φ) = 1.
    const Grade neon = CameraFilters::grade(CameraFilter::neonLounge, 3.5 / 4);
    EXPECT_DOUBLE_EQ(neon.hue, 35);
    // The saturation runs 0.7 radians ahead of the hue, so it is not at its peak here: sin(0.7 +
    // π/2) is about 0.765, giving about 1.626.
    EXPECT_DOUBLE_EQ(neon.saturation, 1.55 + 0.1 * std::sin(0.7 + pi / 2));
    EXPECT_DOUBLE_EQ(neon.brightness, 0.9);
    EXPECT_DOUBLE_EQ(neon.contrast, 1.18);
    const Grade aurora = CameraFilters::grade(CameraFilter::aurora, 10.0 / 4);
    EXPECT_DOUBLE_EQ(aurora.hue, 50);
    EXPECT_DOUBLE_EQ(aurora.saturation, 1.35 + 0.1 * std::sin(1.2 + pi / 2));
    // 15 s is three quarters of the 20 s period, where a sine is at -1, so this is the low end of
    // the hue swing.
    const Grade sunset = CameraFilters::grade(CameraFilter::sunset, 20.0 * 3 / 4);
    EXPECT_NEAR(sunset.hue, -47, 1e-9);
    EXPECT_DOUBLE_EQ(sunset.sepia, 0.5);
    // Each period comes back to its start.
    EXPECT_NEAR(CameraFilters::grade(CameraFilter::sunset, 20).hue, CameraFilters::grade(CameraFilter::sunset, 0).hue,
                1e-9);
    // The campfire flickers with the noise at 110 ms a step.
    const double n = CameraFilters::smoothNoise(3);
    // 0.33 s is three steps of 110 ms, so the noise is read at 3. The tolerance allows for
    // rounding in that division.
    const Grade campfire = CameraFilters::grade(CameraFilter::campfire, 0.33);
    // With the noise from -1 up to 1, the brightness stays between 1.00 and 1.16.
    EXPECT_NEAR(campfire.brightness, 1.08 + 0.08 * n, 1e-12);
    EXPECT_NEAR(campfire.saturation, 1.35 + 0.05 * n, 1e-12);
    EXPECT_DOUBLE_EQ(campfire.hue, -18);
    EXPECT_DOUBLE_EQ(campfire.sepia, 0.6);
}

TEST(CameraFiltersTest, SmoothNoiseIsTheHashAtWholeNumbersAndStaysInRange)
{
    // Keeps the fractional part, from 0 up to but not including 1, and stretches it to run from -1
    // to 1. A fraction of 0.25 becomes -0.5, and k = 0 gives -1. Using floor keeps the fraction
    // from going negative when the sine is.
    const auto hash = [](double k) {
        const double v = std::sin(12.9898 * k) * 43758.5453;
        return 2 * (v - std::floor(v)) - 1;
    };
    for (const double k : {-3.0, 0.0, 1.0, 7.0, 1234.0}) {
        EXPECT_DOUBLE_EQ(CameraFilters::smoothNoise(k), hash(k));
    }
    for (int i = 0; i < 5000; ++i) {
        // Runs from -20 to about 48.5 in steps of 0.0137, roughly 73 samples between whole
        // numbers, so the blended values are tested on both sides of zero.
        const double value = CameraFilters::smoothNoise(i * 0.0137 - 20);
        EXPECT_GE(value, -1);
        // Strictly below 1, because the fraction never reaches 1, while -1 itself can occur.
        EXPECT_LT(value, 1);
    }
}

TEST(CameraFiltersTest, GradesChangeColoursAsTheirNamesSay)
{
    const auto graded = [](CameraFilter filter, QColor colour) {
        QImage picture(4, 2, QImage::Format_RGB32);
        picture.fill(colour);
        QImage result;
        CameraFilters::apply(CameraFilters::grade(filter, 0), picture, result);
        EXPECT_EQ(result.size(), picture.size());
        return result.pixelColor(1, 1);
    };
    const QColor skin(200, 150, 120);
    EXPECT_EQ(graded(CameraFilter::natural, skin), skin);
    const QColor grey = graded(CameraFilter::blackAndWhite, skin);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    EXPECT_GT(graded(CameraFilter::lowLightBoost, skin).lightness(), skin.lightness());
    EXPECT_LT(graded(CameraFilter::focusDark, skin).lightness(), skin.lightness());
    // Starts from a neutral grey, so a gap between red and blue can only come from the filter.
    const QColor warm = graded(CameraFilter::warm, QColor(128, 128, 128));
    EXPECT_GT(warm.red(), warm.blue());
    // Positive hue angles turn red towards blue.
    QImage red(2, 2, QImage::Format_RGB32);
    red.fill(QColor(200, 50, 50));
    QImage turned;
    // Only the hue is given, so the other fields keep the defaults of Grade.
    CameraFilters::apply(Grade {.hue = 120}, red, turned);
    const QColor blue = turned.pixelColor(0, 0);
    EXPECT_GT(blue.blue(), blue.red());
    EXPECT_GT(blue.blue(), blue.green());
    // Grading in place gives the same as into another picture.
    QImage picture(3, 3, QImage::Format_RGB32);
    picture.fill(skin);
    // Source and result are the same object here, so a pixel must be read in full before it is
    // overwritten.
    CameraFilters::apply(CameraFilters::grade(CameraFilter::sunset, 2), picture, picture);
    // The first picture now holds graded pixels, so the comparison needs a new ungraded source.
    QImage fresh(3, 3, QImage::Format_RGB32);
    fresh.fill(skin);
    QImage separate;
    CameraFilters::apply(CameraFilters::grade(CameraFilter::sunset, 2), fresh, separate);
    EXPECT_EQ(picture, separate);
}
