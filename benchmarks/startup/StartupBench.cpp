// Start-up of the client, signed out, against a bare Qt Quick window of the
// same size: the bare window is a program of its own that links only Qt
// (bare_window, beside this one), the client this program again in its
// client role. Each is started as a fresh process several times in turn; the
// time is from starting the process to its first frame shown, the memory its
// resident set and proportional share after it has settled. Prints the
// medians and the client's ratios to the bare window, how many shared
// libraries each maps, and whether the client had mapped OpenCV or the call's
// media stack by then (it should not, before the camera is turned on or a call
// joined).
#include "FirstFrameReport.h"
#include "shell/AppDelegate.h"
#include "shell/MainWindowController.h"
#include "shell/QmlModules.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kRuns = 7;

int runClient()
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QSettings defaults(home.path() + QStringLiteral("/defaults.ini"), QSettings::IniFormat);
    // No stored sign-in and no network: the client restores to signed out.
    class EmptyKeychain : public SecretStore
    {
    public:
        QCoro::Task<std::optional<QByteArray>> read(SecretItem) override { co_return std::nullopt; }
        QCoro::Task<> write(SecretItem, QByteArray) override { co_return; }
        QCoro::Task<> remove(SecretItem) override { co_return; }
    };
    AppDelegate delegate(AppDelegate::Platform {.defaults = &defaults,
                                                .apiBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9")),
                                                .secrets = std::make_shared<EmptyKeychain>(),
                                                .makeMediaEngine = {},
                                                .callSleep = std::nullopt});
    QTimer::singleShot(0, &delegate, [&delegate] {
        delegate.applicationDidFinishLaunching();
        FirstFrameReport::reportFirstFrameOf(delegate.mainWindow()->window());
    });
    return QApplication::exec();
}

struct Sample
{
    double milliseconds = 0;
    double kilobytes = 0;
    double proportionalKilobytes = 0;
    double libraries = 0;
    bool mapsOpenCv = false;
    bool mapsCallMedia = false;
};

Sample measure(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(program, arguments);
    Sample sample;
    while (child.waitForReadyRead(30000)) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line == "frame") {
                sample.milliseconds = double(clock.nsecsElapsed()) / 1e6;
            } else if (line.startsWith("rss ")) {
                sample.kilobytes = line.mid(4).toDouble();
            } else if (line.startsWith("pss ")) {
                sample.proportionalKilobytes = line.mid(4).toDouble();
            } else if (line.startsWith("libraries ")) {
                sample.libraries = line.mid(10).toDouble();
            } else if (line.startsWith("opencv ")) {
                sample.mapsOpenCv = line.mid(7) == "1";
            } else if (line.startsWith("callmedia ")) {
                sample.mapsCallMedia = line.mid(10) == "1";
            }
        }
    }
    child.waitForFinished(30000);
    return sample;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

int compare()
{
    const QString bareWindow = QStringLiteral(PLENDIX_BARE_WINDOW_PROGRAM);
    const QString client = QCoreApplication::applicationFilePath();
    QList<double> bareTimes, clientTimes, bareMemory, clientMemory, bareShare, clientShare, bareLibraries,
        clientLibraries;
    bool clientMapsOpenCv = false;
    bool clientMapsCallMedia = false;
    for (int run = 0; run < kRuns; ++run) {
        const Sample bare = measure(bareWindow, {});
        const Sample ours = measure(client, {QStringLiteral("--role"), QStringLiteral("client")});
        if (bare.milliseconds <= 0 || ours.milliseconds <= 0) {
            std::fprintf(stderr, "run %d: %s showed no frame; the run is invalid\n", run + 1,
                         bare.milliseconds <= 0 ? "the bare window" : "the client");
            return 1;
        }
        bareTimes.append(bare.milliseconds);
        bareMemory.append(bare.kilobytes);
        bareShare.append(bare.proportionalKilobytes);
        clientTimes.append(ours.milliseconds);
        clientMemory.append(ours.kilobytes);
        clientShare.append(ours.proportionalKilobytes);
        bareLibraries.append(bare.libraries);
        clientLibraries.append(ours.libraries);
        clientMapsOpenCv = clientMapsOpenCv || ours.mapsOpenCv;
        clientMapsCallMedia = clientMapsCallMedia || ours.mapsCallMedia;
    }
    const double bareTime = median(bareTimes), clientTime = median(clientTimes);
    const double bareRSS = median(bareMemory), clientRSS = median(clientMemory);
    const double barePSS = median(bareShare), clientPSS = median(clientShare);
    std::printf("median of %d runs, platform %s; the bare window is %s\n", kRuns,
                qPrintable(QGuiApplication::platformName()), qPrintable(bareWindow));
    std::printf("first frame: bare window %.1f ms, client signed out %.1f ms, ratio %.2f\n", bareTime, clientTime,
                clientTime / bareTime);
    std::printf("resident memory settled: bare window %.0f kB, client %.0f kB, ratio %.2f\n", bareRSS, clientRSS,
                clientRSS / bareRSS);
    std::printf("proportional memory (PSS) settled: bare window %.0f kB, client %.0f kB, ratio %.2f\n", barePSS,
                clientPSS, clientPSS / barePSS);
    std::printf("shared libraries mapped: bare window %.0f, client %.0f\n", median(bareLibraries),
                median(clientLibraries));
    std::printf("OpenCV mapped by the client before the camera is used: %s\n", clientMapsOpenCv ? "yes" : "no");
    std::printf("GStreamer's WebRTC or protobuf mapped by the client before a call: %s\n",
                clientMapsCallMedia ? "yes" : "no");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plendix"));
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    const QCommandLineOption role(QStringLiteral("role"), QStringLiteral("client (internal)"), QStringLiteral("role"));
    parser.addOption(role);
    parser.process(application);
    if (parser.value(role) == QLatin1String("client")) {
        return runClient();
    }
    return compare();
}
