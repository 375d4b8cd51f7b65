#include "effects/BackgroundLibrary.h"
#include "effects/CameraEffectProcessor.h"
#include "effects/ModelPersonSegmenter.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

// The camera effects per frame at two camera sizes, beside a plain copy of
// the frame as the yardstick. A 30 fps camera leaves 33 ms a frame; the goal
// is under a third of one core. The processor sees a clock that moves on by
// one camera frame per frame, as a live camera's would, and the share counts
// the CPU time of every thread of the process (OpenCV runs its own), so a
// loaded machine slows the wall time but not the share.
//
// The headline is "live": frames handed over at a camera's pace, 30 a
// second, as in a call, where caches go cold and OpenCV's threads wake and
// sleep between frames. The same work in a tight loop ("loop", listed after)
// costs less per frame and understates what a camera costs; it stays as the
// figure of the work alone.

namespace {

constexpr double kCameraFrameSeconds = 1.0 / 30;
constexpr int kLiveFrames = 90;

enum class Pace { live, loop };

// Holds each frame back until the camera would have delivered it.
class CameraPace
{
public:
    explicit CameraPace(Pace pace)
        : m_pace(pace)
    {
    }

    void awaitFrame()
    {
        if (m_pace == Pace::loop) {
            return;
        }
        m_next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kCameraFrameSeconds));
        std::this_thread::sleep_until(m_next);
    }

private:
    const Pace m_pace;
    std::chrono::steady_clock::time_point m_next = std::chrono::steady_clock::now();
};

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

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Reports the CPU time per frame and the share of one core a 30 fps camera
// takes at that cost.
class CoreShare
{
public:
    explicit CoreShare(benchmark::State &state)
        : m_state(state)
        , m_startedAt(processCpuSeconds())
    {
    }

    ~CoreShare()
    {
        const double perFrame
            = (processCpuSeconds() - m_startedAt) / double(std::max<int64_t>(1, m_state.iterations()));
        m_state.counters["cpu_ms"] = perFrame * 1000;
        m_state.counters["core_percent_30fps"] = 100 * perFrame / kCameraFrameSeconds;
    }

    CoreShare(const CoreShare &) = delete;
    CoreShare &operator=(const CoreShare &) = delete;

private:
    benchmark::State &m_state;
    const double m_startedAt;
};

void plainCopy(benchmark::State &state, Pace pace)
{
    const QImage source = frame(int(state.range(0)), int(state.range(1)));
    QImage target(source.size(), source.format());
    CameraPace camera(pace);
    const CoreShare share(state);
    for (auto _ : state) {
        camera.awaitFrame();
        std::memcpy(target.bits(), source.constBits(), std::size_t(source.sizeInBytes()));
        benchmark::DoNotOptimize(target.bits());
        benchmark::ClobberMemory();
    }
}

void segmentation(benchmark::State &state, Pace pace)
{
    const QImage source = frame(int(state.range(0)), int(state.range(1)));
    ModelPersonSegmenter segmenter(QStringLiteral(":/effects/models/selfie_segmentation_landscape.tflite"));
    benchmark::DoNotOptimize(segmenter.personMask(source).constBits()); // loads the model
    CameraPace camera(pace);
    const CoreShare share(state);
    for (auto _ : state) {
        camera.awaitFrame();
        const QImage mask = segmenter.personMask(source);
        benchmark::DoNotOptimize(mask.constBits());
    }
}

void effect(benchmark::State &state, Pace pace, const CameraEffectsPreferences &effects, const QImage &backdrop = {})
{
    const QImage source = frame(int(state.range(0)), int(state.range(1)));
    auto now = std::make_shared<double>(0);
    CameraEffectProcessor processor(EffectModels::bundled(), [now] { return *now; });
    processor.update(effects);
    processor.setBackgroundImage(backdrop);
    // The track hands each picture on and holds it while the next is drawn.
    QImage shown = processor.process(source); // loads the model
    CameraPace camera(pace);
    const CoreShare share(state);
    for (auto _ : state) {
        camera.awaitFrame();
        *now += kCameraFrameSeconds;
        shown = processor.process(source);
        benchmark::DoNotOptimize(shown.constBits());
    }
}

void segmentationAndBlur(benchmark::State &state, Pace pace)
{
    CameraEffectsPreferences effects;
    effects.background = BackgroundEffect::blur();
    effect(state, pace, effects);
}

void backgroundPicture(benchmark::State &state, Pace pace)
{
    const QString preset = BackgroundLibrary::presets().front().id;
    CameraEffectsPreferences effects;
    effects.background = BackgroundEffect::image(preset);
    effect(state, pace, effects, BackgroundLibrary::presetImage(preset));
}

void grade(benchmark::State &state, Pace pace)
{
    CameraEffectsPreferences effects;
    effects.filter = CameraFilter::sunset;
    effect(state, pace, effects);
}

void framing(benchmark::State &state, Pace pace)
{
    CameraEffectsPreferences effects;
    effects.autoFaceFraming = true;
    effect(state, pace, effects);
}

void camera(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void liveCamera(benchmark::internal::Benchmark *benchmark)
{
    camera(benchmark);
    benchmark->Iterations(kLiveFrames);
}

} // namespace

// Registered in this order, so the live figures come first.
BENCHMARK_CAPTURE(plainCopy, live, Pace::live)->Apply(liveCamera);
BENCHMARK_CAPTURE(segmentation, live, Pace::live)->Apply(liveCamera);
BENCHMARK_CAPTURE(segmentationAndBlur, live, Pace::live)->Apply(liveCamera);
BENCHMARK_CAPTURE(backgroundPicture, live, Pace::live)->Apply(liveCamera);
BENCHMARK_CAPTURE(grade, live, Pace::live)->Apply(liveCamera);
BENCHMARK_CAPTURE(framing, live, Pace::live)->Apply(liveCamera);
BENCHMARK_CAPTURE(plainCopy, loop, Pace::loop)->Apply(camera);
BENCHMARK_CAPTURE(segmentation, loop, Pace::loop)->Apply(camera);
BENCHMARK_CAPTURE(segmentationAndBlur, loop, Pace::loop)->Apply(camera);
BENCHMARK_CAPTURE(backgroundPicture, loop, Pace::loop)->Apply(camera);
BENCHMARK_CAPTURE(grade, loop, Pace::loop)->Apply(camera);
BENCHMARK_CAPTURE(framing, loop, Pace::loop)->Apply(camera);
