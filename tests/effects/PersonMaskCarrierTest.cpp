/*
 * Drives a PersonMaskCarrier with a segmenter double whose mask the test sets, and counts the
 * model runs to tell a carried mask from a fresh one. The frame times are passed in, so no test
 * waits for a clock. The cases within a test build on one another, as the carrier remembers its
 * last mask, that mask's time and the shape of its frame.
 */
#include "effects/PersonMaskCarrier.h"
#include "effects/EffectDoubles.h"

#include <gtest/gtest.h>

namespace {

const QImage kWide = filledPicture(QSize(320, 180), QColor(120, 100, 90));
const QImage kTall = filledPicture(QSize(180, 320), QColor(120, 100, 90));

// The masks here are uniform, so the centre pixel speaks for the whole mask.
int pixel(const QImage &mask)
{
    return mask.constScanLine(mask.height() / 2)[mask.width() / 2];
}

} // namespace

TEST(PersonMaskCarrierTest, TheModelRunsOnlyWhenARunIsDueOrTheFrameChangedShape)
{
    FixedSegmenter segmenter;
    segmenter.mask = filledMask(QSize(16, 9), 255);
    PersonMaskCarrier carrier;
    const double interval = PersonMaskCarrier::kModelInterval;
    struct Step
    {
        const QImage &frame;
        double at;
        int callsAfter;
        const char *why;
    };
    // The order matters, as each step is judged against the last run. The run for kTall at 1.6
    // intervals restarts the age, so at 2 intervals its mask is only 0.4 intervals old and is
    // carried.
    const Step steps[] = {
        {kWide, 10, 1, "nothing carried yet"},
        {kWide, 10 + interval / 3, 1, "carried between runs"},
        {kWide, 10 + interval * 2 / 3, 1, "still carried"},
        {kWide, 10 + interval * 1.5, 2, "a run is due"},
        {kTall, 10 + interval * 1.6, 3, "another shape is not covered by the carried mask"},
        {kTall, 10 + interval * 2, 3, "the new shape's mask is carried"},
        {kTall, 5, 4, "a clock that went back leaves the mask's age unknown"},
    };
    for (const Step &step : steps) {
        const QImage mask = carrier.mask(segmenter, step.frame, step.at);
        EXPECT_EQ(*segmenter.calls, step.callsAfter) << step.why;
        EXPECT_EQ(pixel(mask), 255) << step.why;
    }
    carrier.forget();
    carrier.mask(segmenter, kTall, 5.01);
    EXPECT_EQ(*segmenter.calls, 5) << "a forgotten mask is not carried";
}

TEST(PersonMaskCarrierTest, TheMaskShownGlidesToEachNewResultAndReachesIt)
{
    FixedSegmenter segmenter;
    segmenter.mask = filledMask(QSize(16, 9), 0);
    PersonMaskCarrier carrier;
    EXPECT_EQ(pixel(carrier.mask(segmenter, kWide, 0)), 0) << "the first result is shown as it is";

    // The fill detaches the image, so a copy the segmenter handed out earlier keeps its zeros.
    segmenter.mask.fill(255);
    std::vector<int> shown;
    for (int frame = 0; frame < 10; ++frame) {
        shown.push_back(pixel(carrier.mask(segmenter, kWide, 1 + frame * 0.01)));
    }
    EXPECT_EQ(*segmenter.calls, 2);
    // Halfway from 0 to 255 is 127.5, which is rounded up to 128.
    EXPECT_EQ(shown.front(), 128) << "halfway on the frame of the run";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.back(), 255) << "the mask shown reaches the result, not one step short";
}

TEST(PersonMaskCarrierTest, AFailedRunCarriesNothing)
{
    FixedSegmenter segmenter;
    segmenter.mask = filledMask(QSize(16, 9), 255);
    PersonMaskCarrier carrier;
    carrier.mask(segmenter, kWide, 0);
    carrier.mask(segmenter, kWide, 1);
    segmenter.mask = QImage();
    carrier.mask(segmenter, kWide, 2);
    // The run at 2 fails. Had the carrier kept the mask from 1, or waited an interval before
    // trying again, this call would not reach the segmenter and the count would stay at 3.
    EXPECT_TRUE(carrier.mask(segmenter, kWide, 2.01).isNull()) << "asked again on the next frame, and failed again";
    EXPECT_EQ(*segmenter.calls, 4);
}
