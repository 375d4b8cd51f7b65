#include "effects/CameraEffectProcessor.h"
#include "effects/CameraEffects.h"
#include "effects/CameraFilters.h"
#include "effects/EffectDoubles.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

// A processor on doubles and a clock the test moves.
struct Rig
{
    // Shared with the function from clock(), so moving the value here moves the processor's time
    // too.
    std::shared_ptr<double> now = std::make_shared<double>(1000);
    std::shared_ptr<std::atomic<int>> segmenterCalls;
    std::shared_ptr<std::atomic<int>> faceCalls;
    std::shared_ptr<std::optional<QRectF>> face;
    // Zero means no person anywhere, so a backdrop covers the entire frame. Change it before
    // models(), which copies it.
    QImage mask = filledMask(QSize(16, 9), 0);

    // Call this before reading the counters or setting the face, as those pointers are null until
    // then. The factories copy the templates, and the copies keep using the same shared counters
    // and face. Another call points the Rig at new templates, so use one Rig per processor.
    EffectModels models()
    {
        FixedSegmenter segmenterTemplate;
        segmenterTemplate.mask = mask;
        segmenterCalls = segmenterTemplate.calls;
        ScriptedFaceDetector facesTemplate;
        faceCalls = facesTemplate.calls;
        face = facesTemplate.face;
        return {
            .makeSegmenter = [segmenterTemplate] { return std::make_unique<FixedSegmenter>(segmenterTemplate); },
            .makeFaceDetector = [facesTemplate] { return std::make_unique<ScriptedFaceDetector>(facesTemplate); },
        };
    }

    CameraEffectProcessor::Clock clock()
    {
        return [now = now] { return *now; };
    }
};

// The channels differ, so a grey result shows that a filter ran.
const QImage kFrame = filledPicture(QSize(320, 180), QColor(120, 100, 90));

CameraEffectsPreferences with(BackgroundEffect background, CameraFilter filter = CameraFilter::natural,
                              bool framing = false)
{
    CameraEffectsPreferences effects;
    effects.background = std::move(background);
    effects.filter = filter;
    effects.autoFaceFraming = framing;
    return effects;
}

} // namespace

TEST(CameraEffectProcessorTest, WithoutEffectsNoFrameIsRedrawn)
{
    Rig rig;
    CameraEffectProcessor processor(rig.models(), rig.clock());
    const QImage out = processor.process(kFrame);
    // Equal cache keys mean both images share the same pixel data: the frame was neither copied
    // nor repainted.
    EXPECT_EQ(out.cacheKey(), kFrame.cacheKey());
    EXPECT_EQ(*rig.segmenterCalls, 0);
    EXPECT_EQ(*rig.faceCalls, 0);
    EXPECT_TRUE(processor.process(QImage()).isNull());
}

TEST(CameraEffectProcessorTest, FramingWinsOverTheBackgroundEffect)
{
    Rig rig;
    CameraEffectProcessor processor(rig.models(), rig.clock());
    processor.update(with(BackgroundEffect::blur(), CameraFilter::natural, true));
    EXPECT_EQ(processor.process(kFrame).cacheKey(), kFrame.cacheKey()) << "no face yet: the picture stays";
    EXPECT_EQ(*rig.faceCalls, 1);
    *rig.face = QRectF(0.45, 0.35, 0.1, 0.3);
    processor.process(kFrame);
    // The clock has not moved since the first detection, so the new face goes unnoticed for now.
    EXPECT_EQ(*rig.faceCalls, 1) << "detections wait 0.125 s";
    *rig.now += 0.125;
    // 1000 and 0.125 are exact in binary, so precisely 0.125 s has passed and the second detection
    // is due.
    const QImage framed = processor.process(kFrame);
    EXPECT_EQ(*rig.faceCalls, 2);
    EXPECT_NE(framed.cacheKey(), kFrame.cacheKey());
    EXPECT_EQ(framed.size(), kFrame.size());
    EXPECT_EQ(*rig.segmenterCalls, 0) << "framed frames are not blurred";
}

TEST(CameraEffectProcessorTest, BackgroundsNeedAMaskAndAPicture)
{
    Rig rig;
    // Must come before models(), which copies the mask into the segmenter template.
    rig.mask = QImage(); // the segmentation fails
    CameraEffectProcessor failing(rig.models(), rig.clock());
    failing.update(with(BackgroundEffect::blur(), CameraFilter::blackAndWhite));
    const QImage graded = failing.process(kFrame);
    const QColor pixel = graded.pixelColor(5, 5);
    EXPECT_EQ(pixel.red(), pixel.blue()) << "the filter still applies without a mask";

    Rig imageRig;
    CameraEffectProcessor processor(imageRig.models(), imageRig.clock());
    processor.update(with(BackgroundEffect::image(QStringLiteral("forest"))));
    EXPECT_EQ(processor.process(kFrame).cacheKey(), kFrame.cacheKey()) << "no picture loaded: the plain camera";
    processor.setBackgroundImage(filledPicture(QSize(40, 30), QColor(0, 200, 0)));
    // The mask is zero throughout, so this pixel comes from the backdrop, which is flat and keeps
    // its colour when stretched.
    EXPECT_EQ(processor.process(kFrame).pixelColor(100, 100), QColor(0, 200, 0));
}

TEST(CameraEffectProcessorTest, WithoutModelsFramesPassUntouched)
{
    // Declared before the processor, so it is still there while the processor runs and is
    // destroyed.
    const TempHome home; // the failure is logged
    CameraEffectProcessor processor(EffectModels::fromFiles(QStringLiteral("/nonexistent/segmentation.tflite"),
                                                            QStringLiteral("/nonexistent/faces.tflite")));
    // Blur needs the segmentation model and framing needs the face model, so the two rounds cover
    // each missing file.
    for (const bool framing : {false, true}) {
        processor.update(with(BackgroundEffect::blur(), CameraFilter::natural, framing));
        EXPECT_EQ(processor.process(kFrame).cacheKey(), kFrame.cacheKey());
    }
}

TEST(CameraEffectProcessorTest, OnlyAnotherFilterRestartsTheAnimationClock)
{
    Rig rig;
    CameraEffectProcessor processor(rig.models(), rig.clock());
    // Works out the expected picture straight from the filter functions, for a given number of
    // seconds since the filter was chosen.
    const auto sunsetAt = [](double seconds) {
        QImage expected;
        CameraFilters::apply(CameraFilters::grade(CameraFilter::sunset, seconds), kFrame, expected);
        return expected;
    };
    processor.update(with(BackgroundEffect(), CameraFilter::sunset));
    *rig.now += 3;
    EXPECT_EQ(processor.process(kFrame), sunsetAt(3));
    processor.update(with(BackgroundEffect(), CameraFilter::sunset, false)); // the same filter again
    *rig.now += 2;
    // Chosen at 1000 and now 1005: the repeated update did not reset the start, or this would
    // match 2 s.
    EXPECT_EQ(processor.process(kFrame), sunsetAt(5));
    processor.update(with(BackgroundEffect(), CameraFilter::aurora));
    processor.update(with(BackgroundEffect(), CameraFilter::sunset));
    *rig.now += 1;
    // Going through aurora restarted the clock at 1005, even though no frame was processed in
    // between, so at 1006 the filter is 1 s old.
    EXPECT_EQ(processor.process(kFrame), sunsetAt(1));
}

TEST(CameraEffectProcessorTest, EachNewTrackStartsFromTheKeptSettings)
{
    Rig rig;
    CameraEffects effects(rig.models(), rig.clock());
    EXPECT_FALSE(effects.current());
    const QImage green = filledPicture(QSize(8, 8), QColor(0, 200, 0));
    effects.setEffects(with(BackgroundEffect::image(QStringLiteral("custom"))));
    effects.setBackgroundImage(green);
    // Both the effect and the picture were set before this processor existed, so it must receive
    // them when it is made.
    const std::shared_ptr<CameraEffectProcessor> first = effects.processorForNewTrack();
    EXPECT_EQ(effects.current(), first);
    EXPECT_EQ(first->process(kFrame).pixelColor(10, 10), QColor(0, 200, 0));

    // Changes reach the live processor at once.
    effects.setEffects(with(BackgroundEffect()));
    EXPECT_EQ(first->process(kFrame).cacheKey(), kFrame.cacheKey());
    const std::shared_ptr<CameraEffectProcessor> second = effects.processorForNewTrack();
    EXPECT_NE(second, first);
    EXPECT_EQ(effects.current(), second);
    // The second processor started with the green picture. Clearing it has to reach that
    // processor, or the frame below would turn green.
    effects.setBackgroundImage(QImage());
    effects.setEffects(with(BackgroundEffect::image(QStringLiteral("custom"))));
    EXPECT_EQ(second->process(kFrame).cacheKey(), kFrame.cacheKey());
}

TEST(CameraEffectProcessorTest, TheMaskIsCarriedOnlyWhileABackgroundEffectUsesIt)
{
    Rig rig;
    CameraEffectProcessor processor(rig.models(), rig.clock());
    processor.update(with(BackgroundEffect::blur()));
    processor.process(kFrame);
    processor.process(kFrame);
    EXPECT_EQ(*rig.segmenterCalls, 1) << "the mask is carried between runs";
    processor.update(with(BackgroundEffect()));
    processor.process(kFrame);
    processor.update(with(BackgroundEffect::blur()));
    processor.process(kFrame);
    // The clock stands still throughout, so the second run comes from dropping the old mask and
    // not from its age.
    EXPECT_EQ(*rig.segmenterCalls, 2) << "a mask from before the effect was off would show where the person was";
}
