// CPU of a two-party call on LiveKit rooms against a bare GStreamer pipeline
// doing the same encoding and decoding. Both parties run in this process,
// each with its own test camera and tone, joined through the media server
// double; the bare pipeline runs the same work twice over (the test camera's
// picture through a VP8 encoder at the bitrate the engine gives that size, a
// decoder, an Opus encoder and a decoder for each party). This process runs
// on two cores of its own and the double on the others, so the double's
// relaying neither counts nor competes. Each party draws its own camera and
// the one it receives into an offscreen window the way the call window does
// (BubbleFieldWindow), so the client's drawing counts too. Prints CPU seconds
// per wall second for both and their ratio, at 640×360 and at 1280×720 (or
// at the one size given with --size WxH), with the frames each party
// received and drew meanwhile: a call in which a party received too few is
// no call, and is printed as an invalid run, not as a fast one. With
// --pictures DIR each party's window is saved there as a PNG at the end;
// --undrawn leaves the windows out, which shows what the drawing costs;
// --one-layer sends each camera in one layer, as the rooms did before they
// sent three, to compare what the layers cost.
#include <gst/gst.h>

#include "BubbleFieldWindow.h"
#include "CallParty.h"
#include "CoreSplit.h"
#include "platform/devices/TestDeviceSource.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"

#include <QCommandLineParser>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr auto kWarmUp = 5s;
constexpr auto kMeasured = 15s;
constexpr int kFrameRate = 30;
// A party that received less than this share of the frames sent to it did
// not take part in the call.
constexpr double kLeastFrameShare = 0.5;

// What the engine sends a camera of that size at 30 fps
// (src/platform/livekit/LiveKitLocalParticipant.cpp, bitrateFor).
int engineBitrate(QSize size)
{
    return size == QSize(640, 360) ? 345'600 : 1'382'400;
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Load
{
    double coresBusy = 0;
    double seconds = 0;
};

// CPU seconds per wall second while the event loop runs for the measured span.
Load measure(const std::function<void()> &atStart = {})
{
    runUntil([] { return false; }, kWarmUp);
    if (atStart) {
        atStart();
    }
    QElapsedTimer wall;
    wall.start();
    const double before = cpuSeconds();
    runUntil([] { return false; }, kMeasured);
    const double seconds = double(wall.elapsed()) / 1000.0;
    return {(cpuSeconds() - before) / seconds, seconds};
}

double barePipeline(QSize size)
{
    const QByteArray chain
        = QStringLiteral("%4 ! video/x-raw,width=%1,height=%2,framerate=30/1 ! "
                         "videoconvert ! vp8enc deadline=1 cpu-used=8 target-bitrate=%3 ! vp8dec ! "
                         "videoconvert ! fakesink sync=false "
                         "audiotestsrc is-live=true ! audio/x-raw,rate=48000,channels=1 ! opusenc ! opusdec ! "
                         "fakesink sync=false ")
              .arg(size.width())
              .arg(size.height())
              .arg(engineBitrate(size))
              .arg(TestDeviceSource::kCameraSource)
              .toUtf8();
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch((chain + chain).constData(), &error);
    if (!pipeline) {
        std::fprintf(stderr, "the bare pipeline does not build: %s\n", error ? error->message : "?");
        g_clear_error(&error);
        return 0;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const double load = measure().coresBusy;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return load;
}

struct CallResult
{
    double coresBusy = 0;
    int aliceFrames = 0;
    int bobFrames = 0;
    int aliceDrawn = 0;
    int bobDrawn = 0;
    int leastFrames = 0;

    bool valid() const { return aliceFrames >= leastFrames && bobFrames >= leastFrames; }
};

struct CallOptions
{
    bool isDrawn = true;
    QString pictures; // no pictures when empty
    bool isSimulcast = true;
};

int framesDrawnBy(const std::unique_ptr<BubbleFieldWindow> &window)
{
    return window ? window->framesDrawn() : 0;
}

std::optional<CallResult> call(QSize size, const CoreSplit &cores, const CallOptions &options)
{
    MediaServerDouble server;
    if (!server.start()) {
        std::fprintf(stderr, "the media server double did not start\n");
        return std::nullopt;
    }
    if (!pinProcess(pid_t(server.processId()), cores.others)) {
        std::fprintf(stderr, "the double could not be pinned to cores %s\n", qPrintable(describeCores(cores.others)));
    }
    MediaRoomOptions roomOptions;
    roomOptions.videoPublishing.simulcast = options.isSimulcast;
    auto alice = std::make_unique<CallParty>(QString(), 440, QString(), roomOptions);
    auto bob = std::make_unique<CallParty>(QString(), 554, QString(), roomOptions);
    int started = 0;
    const auto start = [&](CallParty &party, const QString &identity) -> QCoro::Task<> {
        const QString token = server.control(QStringLiteral("/token"), {{"identity", identity}, {"room", "office"}})
                                  .value("token")
                                  .toString();
        co_await party.join(server.url().toString(), token, size);
        ++started;
    };
    start(*alice, QStringLiteral("alice"));
    start(*bob, QStringLiteral("bob"));
    if (!runUntil([&] { return started == 2; }, 60s)) {
        std::fprintf(stderr, "the call did not start\n");
        return std::nullopt;
    }
    std::unique_ptr<BubbleFieldWindow> aliceWindow;
    std::unique_ptr<BubbleFieldWindow> bobWindow;
    if (options.isDrawn) {
        aliceWindow = std::make_unique<BubbleFieldWindow>(alice->room());
        bobWindow = std::make_unique<BubbleFieldWindow>(bob->room());
    }
    int aliceBefore = 0;
    int bobBefore = 0;
    int aliceDrawnBefore = 0;
    int bobDrawnBefore = 0;
    const Load load = measure([&] {
        aliceBefore = alice->framesReceived();
        bobBefore = bob->framesReceived();
        aliceDrawnBefore = framesDrawnBy(aliceWindow);
        bobDrawnBefore = framesDrawnBy(bobWindow);
    });
    CallResult result {.coresBusy = load.coresBusy,
                       .aliceFrames = alice->framesReceived() - aliceBefore,
                       .bobFrames = bob->framesReceived() - bobBefore,
                       .aliceDrawn = framesDrawnBy(aliceWindow) - aliceDrawnBefore,
                       .bobDrawn = framesDrawnBy(bobWindow) - bobDrawnBefore,
                       .leastFrames = int(kLeastFrameShare * kFrameRate * load.seconds)};
    if (options.isDrawn && !options.pictures.isEmpty()) {
        const QString prefix
            = QStringLiteral("%1/call-%2x%3-").arg(options.pictures).arg(size.width()).arg(size.height());
        aliceWindow->savePicture(prefix + QStringLiteral("alice.png"));
        bobWindow->savePicture(prefix + QStringLiteral("bob.png"));
    }
    bobWindow.reset();
    aliceWindow.reset();
    bob.reset();
    alice.reset();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // Before any thread starts, so that every thread of this process inherits it.
    const CoreSplit cores = CoreSplit::ofThisProcess();
    pinThisThread(cores.measured);
    gst_init(&argc, &argv);
    // The windows are drawn as the tests draw views: offscreen, unless asked
    // for another platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption onlySize(QStringLiteral("size"), QStringLiteral("Measure this size alone."),
                                      QStringLiteral("WxH"));
    const QCommandLineOption pictures(QStringLiteral("pictures"),
                                      QStringLiteral("Save each party's window there at the end of its call."),
                                      QStringLiteral("DIR"));
    const QCommandLineOption undrawn(QStringLiteral("undrawn"), QStringLiteral("Draw no window."));
    const QCommandLineOption oneLayer(QStringLiteral("one-layer"),
                                      QStringLiteral("Send each camera in one layer rather than three."));
    options.addOptions({onlySize, pictures, undrawn, oneLayer});
    options.process(app);
    QList<QSize> sizes {QSize(640, 360), QSize(1280, 720)};
    if (options.isSet(onlySize)) {
        const QStringList sides = options.value(onlySize).split(QLatin1Char('x'));
        sizes = {QSize(sides.value(0).toInt(), sides.value(1).toInt())};
        if (sizes.front().isEmpty()) {
            std::fprintf(stderr, "--size wants WxH, such as 640x360\n");
            return 2;
        }
    }
    const CallOptions callOptions {.isDrawn = !options.isSet(undrawn),
                                   .pictures = options.value(pictures),
                                   .isSimulcast = !options.isSet(oneLayer)};
    if (!callOptions.pictures.isEmpty()) {
        QDir().mkpath(callOptions.pictures);
    }
    std::printf("measured on cores %s, the double on cores %s\n", qPrintable(describeCores(cores.measured)),
                qPrintable(describeCores(cores.others)));
    if (!cores.compromise.isEmpty()) {
        std::printf("note: %s\n", qPrintable(cores.compromise));
    }
    std::printf("%-10s %12s %12s %8s %14s %14s %12s %12s\n", "size", "call", "bare", "ratio", "alice frames",
                "bob frames", "alice drew", "bob drew");
    int invalid = 0;
    for (const QSize size : sizes) {
        const double bare = barePipeline(size);
        const std::optional<CallResult> ours = call(size, cores, callOptions);
        if (!ours) {
            std::printf("%4dx%-5d the call did not run\n", size.width(), size.height());
            ++invalid;
            continue;
        }
        if (!ours->valid()) {
            std::printf("%4dx%-5d INVALID: a party received too few frames (alice %d, bob %d, at least %d needed); "
                        "no figure\n",
                        size.width(), size.height(), ours->aliceFrames, ours->bobFrames, ours->leastFrames);
            ++invalid;
            continue;
        }
        std::printf("%4dx%-5d %10.2f/s %10.2f/s %8.2f %14d %14d %12d %12d\n", size.width(), size.height(),
                    ours->coresBusy, bare, bare > 0 ? ours->coresBusy / bare : 0.0, ours->aliceFrames, ours->bobFrames,
                    ours->aliceDrawn, ours->bobDrawn);
    }
    return invalid == 0 ? 0 : 1;
}
