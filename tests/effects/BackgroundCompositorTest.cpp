#include "effects/BackgroundCompositor.h"
#include "effects/EffectDoubles.h"

#include <gtest/gtest.h>

TEST(BackgroundCompositorTest, TheBlurRadiusIsAHundredAndTwentyEighthOfTheWidthAtLeastFour)
{
    EXPECT_DOUBLE_EQ(BackgroundCompositor::blurRadius(1280), 10);
    EXPECT_DOUBLE_EQ(BackgroundCompositor::blurRadius(320), 4);
    EXPECT_DOUBLE_EQ(BackgroundCompositor::blurRadius(640), 5);
    EXPECT_DOUBLE_EQ(BackgroundCompositor::blurRadius(100), 4);
}

TEST(BackgroundCompositorTest, TheMaskKeepsThePersonAndShowsTheBackdropElsewhere)
{
    const QSize size(64, 36);
    const QImage picture = filledPicture(size, QColor(200, 30, 30));
    const QImage backdrop = filledPicture(QSize(10, 10), QColor(20, 40, 220));
    // The left half is the person: a small mask, stretched.
    QImage mask(16, 9, QImage::Format_Grayscale8);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 16; ++x) {
            mask.scanLine(y)[x] = x < 8 ? 255 : 0;
        }
    }
    BackgroundCompositor compositor;
    QImage result;
    compositor.replaced(picture, backdrop, mask, result);
    ASSERT_EQ(result.size(), size);
    EXPECT_EQ(result.pixelColor(2, 18), QColor(200, 30, 30));
    EXPECT_EQ(result.pixelColor(60, 18), QColor(20, 40, 220));

    compositor.blurred(picture, filledMask(QSize(16, 9), 255), result);
    EXPECT_EQ(result, picture) << "a full mask keeps the whole picture";
    compositor.blurred(picture, filledMask(QSize(16, 9), 0), result);
    EXPECT_EQ(result.pixelColor(32, 18), QColor(200, 30, 30)) << "a flat picture blurs to itself";
}

TEST(BackgroundCompositorTest, TheBackdropFillsTheFrameCentred)
{
    // A 200 × 100 picture: left half red, right half blue, with a green
    // band in the middle 20 columns.
    QImage backdrop(200, 100, QImage::Format_RGB32);
    for (int x = 0; x < 200; ++x) {
        const QColor colour = x >= 90 && x < 110 ? Qt::green : (x < 100 ? Qt::red : Qt::blue);
        for (int y = 0; y < 100; ++y) {
            backdrop.setPixelColor(x, y, colour);
        }
    }
    // Into a square frame: scaled by 2 (height), the middle 100 columns
    // show, so the green band lands in the middle and both halves show.
    const QImage square = BackgroundCompositor::filled(backdrop, QSize(200, 200));
    EXPECT_EQ(square.size(), QSize(200, 200));
    EXPECT_EQ(square.pixelColor(100, 100), QColor(Qt::green));
    EXPECT_EQ(square.pixelColor(30, 100), QColor(Qt::red));
    EXPECT_EQ(square.pixelColor(170, 100), QColor(Qt::blue));
    // Into a wide frame the picture is scaled by width: all of it shows.
    const QImage wide = BackgroundCompositor::filled(backdrop, QSize(400, 100));
    EXPECT_EQ(wide.pixelColor(10, 50), QColor(Qt::red));
    EXPECT_EQ(wide.pixelColor(200, 50), QColor(Qt::green));
}
