/*
 * Checks how a face box given in picture fractions turns into a crop of a 1280 × 720 picture.
 * targetCrop tells where the crop is headed, while nextCrop moves it one frame along, so the
 * expected numbers depend on how many times nextCrop has run on the same FaceFraming. The
 * detection turns are tested apart from the crops, with times passed in by the test instead of
 * read from a clock.
 */
#include "effects/FaceFraming.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QRectF kExtent(0, 0, 1280, 720);

} // namespace

TEST(FaceFramingTest, TheZoomMakesTheFaceFillPartOfThePicture)
{
    // The expected zooms fit 0.42 / height held between 1 and 1.8: 0.42 / 0.3 gives 1.4, 0.42 /
    // 0.2 would give 2.1 and is cut to 1.8, and 0.42 / 0.5 is raised to 1.
    const struct
    {
        double faceHeight;
        double zoom;
    } cases[] = {{0.5, 1}, {0.3, 1.4}, {0.2, 1.8}, {0.005, 1.8}, {0.01, 1.8}, {0.42, 1}};
    for (const auto &c : cases) {
        EXPECT_NEAR(FaceFraming::zoom(c.faceHeight), c.zoom, 1e-12) << c.faceHeight;
    }
}

TEST(FaceFramingTest, TheCropKeepsThePicturesShapeAndStaysInside)
{
    FaceFraming framing;
    EXPECT_FALSE(framing.targetCrop(kExtent));
    EXPECT_FALSE(framing.nextCrop(kExtent)) << "no crop before the first face";

    framing.setFace(QRectF(0.45, 0.35, 0.1, 0.3)); // zoom 1.4, centred at (0.5, 0.5)
    const QRectF centred = *framing.targetCrop(kExtent);
    EXPECT_NEAR(centred.width(), 1280 / 1.4, 1e-9);
    EXPECT_NEAR(centred.height(), 720 / 1.4, 1e-9);
    EXPECT_NEAR(centred.center().x(), 640, 1e-9);
    EXPECT_NEAR(centred.center().y(), 360, 1e-9);

    // The zoom is 1.8 here, so the crop is about 711 × 400. Centred on the face at (32, 684) it
    // would run past the left and bottom edges, so it has to be pushed back against both.
    framing.setFace(QRectF(0.0, 0.9, 0.05, 0.1)); // bottom left corner
    const QRectF corner = *framing.targetCrop(kExtent);
    EXPECT_DOUBLE_EQ(corner.left(), 0);
    EXPECT_NEAR(corner.bottom(), 720, 1e-9);
}

TEST(FaceFramingTest, TheCropMovesTwelvePercentAFrameAndStandsStillInTheDeadBand)
{
    FaceFraming framing;
    framing.setFace(QRectF(0.45, 0.35, 0.1, 0.3));
    const QRectF first = *framing.nextCrop(kExtent);
    EXPECT_EQ(first, *framing.targetCrop(kExtent)) << "the first framed frame crops the target exactly";

    framing.setFace(QRectF(0.55, 0.35, 0.1, 0.3)); // the face moves right by a tenth of the width
    const QRectF target = *framing.targetCrop(kExtent);
    const QRectF second = *framing.nextCrop(kExtent);
    // The target lies 128 px to the right, so the first step is 128 * 0.12 = 15.36 px and the next
    // one takes 12 % of what is left.
    EXPECT_NEAR(second.x(), first.x() + (target.x() - first.x()) * 0.12, 1e-9);
    EXPECT_NEAR(second.width(), first.width(), 1e-9);
    const QRectF third = *framing.nextCrop(kExtent);
    EXPECT_NEAR(third.x(), second.x() + (target.x() - second.x()) * 0.12, 1e-9);

    // The crop comes to a stop once the candidate lies within 1.2 % of the
    // width (15.36 px) of it, short of the target.
    for (int frame = 0; frame < 200; ++frame) {
        framing.nextCrop(kExtent);
    }
    const QRectF settled = *framing.nextCrop(kExtent);
    EXPECT_EQ(*framing.nextCrop(kExtent), settled);
    EXPECT_GT(std::abs(settled.x() - target.x()), 0.1);
    // A face whose candidate lies 12 px from the crop leaves it standing;
    // one 20 px away moves it.
    const auto faceAt
        = [&settled](double offset) { return QRectF((settled.center().x() + offset) / 1280 - 0.05, 0.35, 0.1, 0.3); };
    framing.setFace(faceAt(12));
    // Inside the dead band targetCrop gives the standing crop itself, which is why exact equality
    // is expected.
    EXPECT_EQ(*framing.targetCrop(kExtent), settled);
    EXPECT_EQ(*framing.nextCrop(kExtent), settled);
    framing.setFace(faceAt(20));
    EXPECT_NE(*framing.nextCrop(kExtent), settled);
}

TEST(FaceFramingTest, DetectionsAreAtMostEightASecond)
{
    FaceFraming framing;
    EXPECT_TRUE(framing.takeDetectionTurn(100.0));
    EXPECT_FALSE(framing.takeDetectionTurn(100.1));
    // 100.125 is one eighth of a second after the granted turn at 100.0. It passes because the
    // refused call at 100.1 does not start the wait again.
    EXPECT_TRUE(framing.takeDetectionTurn(100.125));
    EXPECT_FALSE(framing.takeDetectionTurn(100.2));
    EXPECT_TRUE(framing.takeDetectionTurn(100.3));
}
