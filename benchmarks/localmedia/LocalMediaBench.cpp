// GStreamer before Qt: GLib's headers use the word Qt defines as a keyword.
#include <gst/gst.h>

#include "effects/CameraEffectProcessor.h"
#include "effects/EffectModels.h"
#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QTest>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

// The camera at 1280×720 and 30 fps from capture into the track, with the
// camera effects off, blurring the background and grading the colours,
// beside a bare GStreamer test source into an appsink as the yardstick; and
// the microphone through echo cancellation and noise suppression. Each runs
// for a few seconds of real time; the figures are the process's CPU time over
// that time (share of one core) and per frame delivered. It leads with the
// two whose goals it checks, and repeats them last: the camera with blur
// under a third of a core, the microphone under 5 %.

namespace {

using namespace std::chrono_literals;
constexpr auto kRunFor = 6s;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for the run's time and prints the CPU it took: the
// share of a core, of the whole process.
double measure(const char *name, const std::function<int()> &frames)
{
    const double cpuBefore = cpuSeconds();
    const int framesBefore = frames();
    QTest::qWait(int(std::chrono::milliseconds(kRunFor).count()));
    const double cpu = cpuSeconds() - cpuBefore;
    const int delivered = frames() - framesBefore;
    const double wall = std::chrono::duration<double>(kRunFor).count();
    std::printf("%-40s %6.1f %% of a core  %7.2f ms CPU per frame  %5.1f frames/s\n", name, 100 * cpu / wall,
                delivered > 0 ? 1000 * cpu / delivered : 0.0, delivered / wall);
    std::fflush(stdout);
    return 100 * cpu / wall;
}

void bareGStreamer()
{
    gst_init(nullptr, nullptr);
    GstElement *pipeline = gst_parse_launch("videotestsrc is-live=true pattern=ball ! "
                                            "video/x-raw,format=BGRx,width=1280,height=720,framerate=30/1 ! "
                                            "appsink name=frames emit-signals=true sync=false max-buffers=2 drop=true",
                                            nullptr);
    static std::atomic<int> count = 0;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
    g_signal_connect(sink, "new-sample", G_CALLBACK(+[](GstElement *appsink, gpointer) -> GstFlowReturn {
                         GstSample *sample = nullptr;
                         g_signal_emit_by_name(appsink, "pull-sample", &sample);
                         if (sample) {
                             gst_sample_unref(sample);
                             ++count;
                         }
                         return GST_FLOW_OK;
                     }),
                     nullptr);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    measure("bare videotestsrc -> appsink", [] { return count.load(); });
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

// The share of a core, or nothing when the camera did not open.
std::optional<double> camera(const char *name, LocalMedia &media,
                             const std::optional<CameraEffectsPreferences> &effects)
{
    bool started = false;
    [](LocalMedia &media, bool &started) -> QCoro::Task<> {
        const MediaCameraCapture capture {QString(), QSize(1280, 720), 30};
        co_await media.startCamera(capture);
        started = true;
    }(media, started);
    const bool opened = QTest::qWaitFor([&started] { return started; }, 10000);
    MediaVideoTrack *track = media.cameraTrack();
    if (!opened || !track) {
        std::printf("%-40s the camera did not open\n", name);
        return std::nullopt;
    }
    auto processor = std::make_shared<CameraEffectProcessor>(EffectModels::bundled());
    if (effects) {
        processor->update(*effects);
        track->setFrameProcessor([processor](const QImage &frame) { return processor->process(frame); });
    }
    std::atomic<int> frames = 0;
    QObject::connect(
        track, &MediaVideoTrack::frameRendered, track, [&frames](const QImage &) { ++frames; }, Qt::DirectConnection);
    QTest::qWait(1000); // the models load, the pipeline settles
    const double share = measure(name, [&frames] { return frames.load(); });
    media.stopCamera();
    return share;
}

std::optional<double> microphone(LocalMedia &media)
{
    std::atomic<int> chunks = 0;
    const int handle = media.addMicrophoneConsumer([&chunks](const QByteArray &) { ++chunks; });
    bool started = false;
    [](LocalMedia &media, bool &started) -> QCoro::Task<> {
        co_await media.startMicrophone();
        started = true;
    }(media, started);
    if (!QTest::qWaitFor([&started] { return started; }, 10000)) {
        std::printf("the microphone did not open\n");
        return std::nullopt;
    }
    QTest::qWait(500);
    const double share = measure("microphone, echo cancel + noise suppr.", [&chunks] { return chunks.load(); });
    media.removeMicrophoneConsumer(handle);
    media.stopMicrophone();
    return share;
}

void printHeadline(const char *what, const std::optional<double> &share, double goal)
{
    if (share) {
        std::printf("%s: %.1f %% of a core in the whole process (goal %.0f %%)\n", what, *share, goal);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ListedDeviceSource nothing;
    TestDeviceSource devices(nothing, TestDeviceSource::Offer::always);
    LocalMedia media(devices);

    std::printf("Each row: %lld s of real time, the whole process (\"frames\" of the microphone are its chunks)\n",
                static_cast<long long>(kRunFor.count()));
    CameraEffectsPreferences blur;
    blur.background = BackgroundEffect::blur();
    const std::optional<double> blurred = camera("camera 1280x720@30, background blur", media, blur);
    const std::optional<double> processed = microphone(media);
    std::printf("\nwhere it goes:\n");
    bareGStreamer();
    camera("camera 1280x720@30, effects off", media, std::nullopt);
    CameraEffectsPreferences grade;
    grade.filter = CameraFilter::sunset;
    camera("camera 1280x720@30, colour grade", media, grade);
    std::printf("\n");
    printHeadline("camera 1280x720@30 with background blur", blurred, 100.0 / 3);
    printHeadline("microphone with echo cancelling and noise suppression", processed, 5);
    return 0;
}
