// Start-up of the client, signed out, against a bare Qt Quick window of the
// same size (one QML window through the same engine): each is started as a
// fresh process (this program again, in one of its two roles) several times
// in turn; the time is from starting the process to its first frame shown,
// the memory its resident set after it has settled. Prints the medians and
// the client's ratios to the bare window, and whether the client had mapped
// OpenCV by then (it should not, before the camera is turned on).
#include "shell/AppDelegate.h"
#include "shell/MainWindowController.h"
#include "shell/QmlModules.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kRuns = 7;
constexpr int kSettleMilliseconds = 1500;

qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

bool mapsOpenCv()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libopencv");
}

// Tells the parent about the first frame at once, and about memory once settled.
void reportFirstFrameOf(QQuickWindow *window)
{
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window] {
        static bool reported = false;
        if (reported) {
            return;
        }
        reported = true;
        std::printf("frame\n");
        std::fflush(stdout);
        QTimer::singleShot(kSettleMilliseconds, window, [] {
            std::printf("rss %lld\n", static_cast<long long>(residentKilobytes()));
            std::printf("opencv %d\n", mapsOpenCv() ? 1 : 0);
            std::fflush(stdout);
            QApplication::quit();
        });
    });
}

int runBare()
{
    // The least Qt Quick window there is: one QML item in a window, through
    // the same engine the client uses.
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "Window { width: 1184; height: 668; color: \"#0F1115\"; visible: true }"));
    auto *view = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!view) {
        return 1;
    }
    reportFirstFrameOf(view);
    return QApplication::exec();
}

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
                                                .makeMediaRoom = {},
                                                .callSleep = std::nullopt});
    QTimer::singleShot(0, &delegate, [&delegate] {
        delegate.applicationDidFinishLaunching();
        reportFirstFrameOf(delegate.mainWindow()->window());
    });
    return QApplication::exec();
}

struct Sample
{
    double milliseconds = 0;
    double kilobytes = 0;
    bool mapsOpenCv = false;
};

Sample measure(const QString &role)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--role"), role});
    Sample sample;
    while (child.waitForReadyRead(30000)) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line == "frame") {
                sample.milliseconds = double(clock.nsecsElapsed()) / 1e6;
            } else if (line.startsWith("rss ")) {
                sample.kilobytes = line.mid(4).toDouble();
            } else if (line.startsWith("opencv ")) {
                sample.mapsOpenCv = line.mid(7) == "1";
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
    QList<double> bareTimes, clientTimes, bareMemory, clientMemory;
    bool clientMapsOpenCv = false;
    for (int run = 0; run < kRuns; ++run) {
        const Sample bare = measure(QStringLiteral("bare"));
        const Sample client = measure(QStringLiteral("client"));
        bareTimes.append(bare.milliseconds);
        bareMemory.append(bare.kilobytes);
        clientTimes.append(client.milliseconds);
        clientMemory.append(client.kilobytes);
        clientMapsOpenCv = clientMapsOpenCv || client.mapsOpenCv;
    }
    const double bareTime = median(bareTimes), clientTime = median(clientTimes);
    const double bareRSS = median(bareMemory), clientRSS = median(clientMemory);
    std::printf("median of %d runs, platform %s\n", kRuns, qPrintable(QGuiApplication::platformName()));
    std::printf("first frame: bare window %.1f ms, client signed out %.1f ms, ratio %.2f\n", bareTime, clientTime,
                clientTime / bareTime);
    std::printf("resident memory settled: bare window %.0f kB, client %.0f kB, ratio %.2f\n", bareRSS, clientRSS,
                clientRSS / bareRSS);
    std::printf("OpenCV mapped by the client before the camera is used: %s\n", clientMapsOpenCv ? "yes" : "no");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plendix"));
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    const QCommandLineOption role(QStringLiteral("role"), QStringLiteral("bare or client (internal)"),
                                  QStringLiteral("role"));
    parser.addOption(role);
    parser.process(application);
    if (parser.value(role) == QLatin1String("bare")) {
        return runBare();
    }
    if (parser.value(role) == QLatin1String("client")) {
        return runClient();
    }
    return compare();
}
