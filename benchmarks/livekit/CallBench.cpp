// CPU of a two-party call on LiveKit rooms against a bare GStreamer pipeline
// doing the same encoding and decoding. Both parties run in this process,
// each with its own test camera and tone, joined through the media server
// double; the bare pipeline runs the same work twice over (a VP8 encoder and
// decoder and an Opus encoder and decoder for each party). The double's own
// relaying runs in its process and is not counted. Prints CPU seconds per
// wall second for both and their ratio, at 640×360 and at 1280×720.
#include <gst/gst.h>

#include "platform/devices/ListedDeviceSource.h"
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/localmedia/TestDeviceSource.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr auto kWarmUp = 5s;
constexpr auto kMeasured = 15s;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds per wall second while the event loop runs for the measured span.
double measure()
{
    runUntil([] { return false; }, kWarmUp);
    QElapsedTimer wall;
    wall.start();
    const double before = cpuSeconds();
    runUntil([] { return false; }, kMeasured);
    return (cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
}

double barePipeline(QSize size)
{
    const QByteArray chain
        = QStringLiteral("videotestsrc is-live=true pattern=ball ! video/x-raw,width=%1,height=%2,framerate=30/1 ! "
                         "videoconvert ! vp8enc deadline=1 cpu-used=8 target-bitrate=1000000 ! vp8dec ! "
                         "videoconvert ! fakesink sync=false "
                         "audiotestsrc is-live=true ! audio/x-raw,rate=48000,channels=1 ! opusenc ! opusdec ! "
                         "fakesink sync=false ")
              .arg(size.width())
              .arg(size.height())
              .toUtf8();
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch((chain + chain).constData(), &error);
    if (!pipeline) {
        std::fprintf(stderr, "the bare pipeline does not build: %s\n", error ? error->message : "?");
        g_clear_error(&error);
        return 0;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const double load = measure();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return load;
}

struct Party
{
    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    LiveKitMediaRoom room {&media};
};

QCoro::Task<> startParty(Party &party, QString url, QString token, QSize size)
{
    party.media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
    party.media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
    co_await party.room.connectToRoom(url, token, {}, {});
    co_await party.room.setMicrophoneEnabled(true);
    const MediaCameraCapture capture {.dimensions = size, .frameRate = 30};
    co_await party.room.setCameraEnabled(true, capture);
}

double call(QSize size)
{
    MediaServerDouble server;
    if (!server.start()) {
        std::fprintf(stderr, "the media server double did not start\n");
        return 0;
    }
    auto alice = std::make_unique<Party>();
    auto bob = std::make_unique<Party>();
    int started = 0;
    const auto start = [&](Party &party, const QString &identity) -> QCoro::Task<> {
        const QString token = server.control(QStringLiteral("/token"), {{"identity", identity}, {"room", "office"}})
                                  .value("token")
                                  .toString();
        co_await startParty(party, server.url().toString(), token, size);
        ++started;
    };
    start(*alice, QStringLiteral("alice"));
    start(*bob, QStringLiteral("bob"));
    if (!runUntil([&] { return started == 2; }, 60s)) {
        std::fprintf(stderr, "the call did not start\n");
        return 0;
    }
    const double load = measure();
    bob.reset();
    alice.reset();
    return load;
}

} // namespace

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    QCoreApplication app(argc, argv);
    std::printf("%-10s %12s %12s %8s\n", "size", "call", "bare", "ratio");
    for (const QSize size : {QSize(640, 360), QSize(1280, 720)}) {
        const double bare = barePipeline(size);
        const double ours = call(size);
        std::printf("%4dx%-5d %10.2f/s %10.2f/s %8.2f\n", size.width(), size.height(), ours, bare,
                    bare > 0 ? ours / bare : 0.0);
    }
    return 0;
}
