#include "effects/CameraEffectProcessor.h"
#include "effects/ModelPersonSegmenter.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <cstring>

// The camera effects per frame at two camera sizes, beside a plain copy of
// the frame as the yardstick. A 30 fps camera leaves 33 ms a frame; the goal
// is under a third of one core, about 11 ms.

namespace {

// The portrait stretched into a wide camera frame.
QImage frame(int width, int height)
{
    QImage photo(QStringLiteral(PLENDIX_BENCH_PHOTO));
    if (photo.isNull()) {
        photo = QImage(512, 512, QImage::Format_RGB32);
        photo.fill(QColor(120, 100, 90));
    }
    return photo.scaled(width, height).convertToFormat(QImage::Format_RGB32);
}

void plainCopy(benchmark::State &state)
{
    const QImage source = frame(int(state.range(0)), int(state.range(1)));
    QImage target(source.size(), source.format());
    for (auto _ : state) {
        std::memcpy(target.bits(), source.constBits(), std::size_t(source.sizeInBytes()));
        benchmark::DoNotOptimize(target.bits());
        benchmark::ClobberMemory();
    }
}

void segmentation(benchmark::State &state)
{
    const QImage source = frame(int(state.range(0)), int(state.range(1)));
    ModelPersonSegmenter segmenter(QStringLiteral(":/effects/models/selfie_segmentation_landscape.tflite"));
    for (auto _ : state) {
        const QImage mask = segmenter.personMask(source);
        benchmark::DoNotOptimize(mask.constBits());
    }
}

void effect(benchmark::State &state, CameraEffectsPreferences effects)
{
    const QImage source = frame(int(state.range(0)), int(state.range(1)));
    CameraEffectProcessor processor(EffectModels::bundled());
    processor.update(effects);
    processor.process(source); // loads the model
    for (auto _ : state) {
        const QImage out = processor.process(source);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void segmentationAndBlur(benchmark::State &state)
{
    CameraEffectsPreferences effects;
    effects.background = BackgroundEffect::blur();
    effect(state, effects);
}

void grade(benchmark::State &state)
{
    CameraEffectsPreferences effects;
    effects.filter = CameraFilter::sunset;
    effect(state, effects);
}

void framing(benchmark::State &state)
{
    CameraEffectsPreferences effects;
    effects.autoFaceFraming = true;
    effect(state, effects);
}

} // namespace

BENCHMARK(plainCopy)->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(segmentation)->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(segmentationAndBlur)->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(grade)->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(framing)->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond);
