/*
 * Runs the person segmenter and the face detector with their bundled model files and compares the
 * results with known regions of a photograph. The segmenter's mask is judged by its mean over a
 * region, the detector's box by its centre and height, so small differences in the numbers do not
 * fail a test. Each model also gets a flat grey picture, in which it must find nothing. Pictures
 * are loaded through photo(), which reads the file anew on each call.
 */
#include "effects/BlazeFaceDetector.h"
#include "effects/EffectModels.h"
#include "effects/ModelPersonSegmenter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>

// The real models on a public-domain portrait (the astronaut photograph,
// 512 × 512: her face lies at about x 0.35 to 0.52, y 0.13 to 0.38) and on
// flat pictures.

namespace {

QImage photo()
{
    QImage image(QStringLiteral(PLENDIX_TEST_PHOTO));
    EXPECT_FALSE(image.isNull());
    return image;
}

// The mask's mean probability over a region given in picture fractions.
double meanProbability(const QImage &mask, const QRectF &region)
{
    // The edges are cut down to whole pixels, with right and bottom left out. On a 256 × 144 mask
    // the region (0.38, 0.18, 0.1, 0.15) covers columns 97 to 121 and rows 25 to 46.
    const int left = int(region.left() * mask.width());
    const int right = int(region.right() * mask.width());
    const int top = int(region.top() * mask.height());
    const int bottom = int(region.bottom() * mask.height());
    double sum = 0;
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            sum += mask.constScanLine(y)[x] / 255.0;
            ++count;
        }
    }
    // An empty region gives -1, which no mean of real pixels can be, instead of a division by
    // zero.
    return count == 0 ? -1 : sum / count;
}

} // namespace

TEST(ModelsTest, TheSegmenterFindsThePersonAndNothingOnAFlatPicture)
{
    ModelPersonSegmenter segmenter(EffectModels::bundledSegmenterPath);
    const QImage mask = segmenter.personMask(photo());
    // This has to stop the test on failure, because meanProbability reads one byte per pixel and
    // would misread another format.
    ASSERT_EQ(mask.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(mask.size(), QSize(256, 144));
    EXPECT_GT(meanProbability(mask, QRectF(0.38, 0.18, 0.1, 0.15)), 0.9);
    EXPECT_LT(meanProbability(mask, QRectF(0.85, 0.0, 0.15, 0.15)), 0.1);
    // The same frame twice gives the same mask.
    const QImage again = segmenter.personMask(photo());
    EXPECT_EQ(again, mask);

    QImage grey(640, 360, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    const QImage flat = segmenter.personMask(grey);
    // A null mask has no pixels, so the loop below would leave brightest at 0 and the check would
    // pass without a result.
    ASSERT_FALSE(flat.isNull());
    int brightest = 0;
    for (int y = 0; y < flat.height(); ++y) {
        for (int x = 0; x < flat.width(); ++x) {
            brightest = std::max(brightest, int(flat.constScanLine(y)[x]));
        }
    }
    EXPECT_LT(brightest, 128) << "a uniform grey frame has no person pixel";
}

TEST(ModelsTest, TheFaceDetectorFindsTheFaceInAnyPictureFormat)
{
    BlazeFaceDetector detector(EffectModels::bundledFaceDetectorPath);
    const QRectF expected(0.33, 0.1, 0.22, 0.3);
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888}) {
        const std::optional<QRectF> face = detector.detectFace(photo().convertToFormat(format));
        ASSERT_TRUE(face) << format;
        // Only the centre of the box must lie in the expected region; the box itself may reach
        // beyond it, and its height is bounded separately.
        EXPECT_TRUE(expected.contains(face->center())) << face->x() << " " << face->y();
        EXPECT_GT(face->height(), 0.1);
        EXPECT_LT(face->height(), 0.35);
    }
    // A wider frame with the photo at its left: the box is in the wide
    // frame's fractions.
    QImage wide(640, 512, QImage::Format_RGB32);
    wide.fill(Qt::black);
    const QImage portrait = photo().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 512; ++y) {
        // Rows are copied one at a time because the strides differ: 2048 bytes in the portrait
        // against 2560 in the wide frame. The 128 columns on the right stay black.
        std::memcpy(wide.scanLine(y), portrait.constScanLine(y), 512 * 4);
    }
    const std::optional<QRectF> inWide = detector.detectFace(wide);
    ASSERT_TRUE(inWide);
    const std::optional<QRectF> inPortrait = detector.detectFace(portrait);
    ASSERT_TRUE(inPortrait);
    // The same pixel is a smaller fraction of the wider frame: a centre at 0.45 of 512 px is at
    // 0.36 of 640 px. The heights are equal, so y needs no scaling.
    EXPECT_NEAR(inWide->center().x(), inPortrait->center().x() * 512 / 640, 0.02);
    EXPECT_NEAR(inWide->center().y(), inPortrait->center().y(), 0.02);

    QImage flat(640, 360, QImage::Format_RGB32);
    flat.fill(QColor(128, 128, 128));
    EXPECT_FALSE(detector.detectFace(flat));
}
