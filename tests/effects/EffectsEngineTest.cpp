// A program of its own that never links OpenCV, as the application does not:
// the effects engine, and OpenCV with it, comes in only with the first
// camera track, and the bundled models come with it.
#include "effects/CameraEffects.h"
#include "effects/EffectModels.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

bool mapsOpenCv()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libopencv");
}

// One case: OpenCV, once mapped, stays for the rest of the process.
TEST(EffectsEngineTest, OpenCvAndTheModelsComeInOnlyWithTheFirstCameraTrack)
{
    CameraEffects effects(EffectModels::bundled());
    CameraEffectsPreferences blackAndWhite;
    blackAndWhite.filter = CameraFilter::blackAndWhite;
    effects.setEffects(blackAndWhite);
    ASSERT_FALSE(mapsOpenCv()) << "OpenCV came in before any camera track";

    const std::shared_ptr<FrameEffects> processor = effects.processorForNewTrack();
    ASSERT_TRUE(processor) << "the effects engine could not be loaded";
    EXPECT_TRUE(mapsOpenCv());
    QImage frame(64, 36, QImage::Format_RGB32);
    frame.fill(QColor(200, 40, 40));
    const QColor shown = processor->process(frame).pixelColor(10, 10);
    EXPECT_EQ(shown.red(), shown.green()) << "the engine's processor left the colour in";
    EXPECT_EQ(shown.green(), shown.blue());

    const EffectModels models = EffectModels::bundled();
    EXPECT_TRUE(models.makeSegmenter()) << "the bundled person model did not come with the engine";
    EXPECT_TRUE(models.makeFaceDetector()) << "the bundled face model did not come with the engine";
}

} // namespace
