// Start-up of the real program, signed out, against a bare Qt Quick window of
// the same size (bare_window, a program of its own that links only Qt). Each
// is started as a fresh process several times in turn, in a home of its own
// with no session bus (so no keychain holds a sign-in, and nothing of the
// user's is touched): offscreen, and under Xvfb too where it is installed. The
// time is from starting the process to its first frame rendered, which Qt's
// own scene graph timing reports on the standard error; the memory is the
// process's resident set and proportional share once the resident set has
// stopped growing. Prints the medians and the program's ratios to the bare
// window, how many shared libraries each maps, and whether the program had
// mapped OpenCV or the call's media stack by then (it should not, before the
// camera is turned on or a call joined).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr int kRuns = 7;
// The resident set counts as settled once it grew by less than this over
// the last kSteadyMilliseconds.
constexpr double kSteadyGrowth = 0.005;
constexpr int kSteadyMilliseconds = 2000;
constexpr int kSampleMilliseconds = 100;
constexpr int kLongestWaitMilliseconds = 30000;

struct Sample
{
    double milliseconds = 0;
    double settledAfterMilliseconds = 0;
    double kilobytes = 0;
    double proportionalKilobytes = 0;
    double libraries = 0;
    bool mapsOpenCv = false;
    bool mapsCallMedia = false;
};

// The value in kB of the first line of a /proc file that starts with key.
double kilobytesIn(const QString &path, const QByteArray &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').first().toDouble();
        }
    }
    return -1;
}

void readMappedLibraries(qint64 pid, Sample &sample)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) {
        return;
    }
    QSet<QByteArray> libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.mid(slash).contains(".so")) {
            libraries.insert(line.mid(slash));
        }
    }
    sample.libraries = double(libraries.size());
    for (const QByteArray &library : std::as_const(libraries)) {
        sample.mapsOpenCv = sample.mapsOpenCv || library.contains("libopencv");
        sample.mapsCallMedia
            = sample.mapsCallMedia || library.contains("libgstwebrtc") || library.contains("libprotobuf");
    }
}

QProcessEnvironment environmentIn(const QString &home, const QString &platform, const QString &display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop=true"));
    if (display.isEmpty()) {
        environment.remove(QStringLiteral("DISPLAY"));
    } else {
        environment.insert(QStringLiteral("DISPLAY"), display);
    }
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

std::optional<Sample> measure(const QString &program, const QString &platform, const QString &display)
{
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(environmentIn(home.path(), platform, display));
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    child.start(program, {});
    Sample sample;
    const QDeadlineTimer firstFrame(kLongestWaitMilliseconds);
    while (sample.milliseconds <= 0 && child.state() != QProcess::NotRunning && !firstFrame.hasExpired()) {
        child.waitForReadyRead(50);
        while (child.canReadLine()) {
            if (child.readLine().contains("rendered") && sample.milliseconds <= 0) {
                sample.milliseconds = double(clock.nsecsElapsed()) / 1e6;
            }
        }
    }
    std::optional<Sample> measured;
    if (sample.milliseconds > 0) {
        const QString status = QStringLiteral("/proc/%1/status").arg(child.processId());
        QList<double> resident;
        const QDeadlineTimer settling(kLongestWaitMilliseconds);
        const qsizetype window = kSteadyMilliseconds / kSampleMilliseconds;
        while (!settling.hasExpired() && child.state() == QProcess::Running) {
            resident.append(kilobytesIn(status, "VmRSS:"));
            if (resident.size() > window
                && resident.last() < resident.at(resident.size() - 1 - window) * (1 + kSteadyGrowth)) {
                break;
            }
            // Rendering goes on being reported, and is read so that the
            // pipe never fills.
            const QDeadlineTimer sample(kSampleMilliseconds);
            while (!sample.hasExpired()) {
                child.waitForReadyRead(int(std::max<qint64>(sample.remainingTime(), 1)));
                child.readAll();
            }
        }
        sample.settledAfterMilliseconds = double(clock.nsecsElapsed()) / 1e6 - sample.milliseconds;
        sample.kilobytes = kilobytesIn(status, "VmRSS:");
        sample.proportionalKilobytes
            = kilobytesIn(QStringLiteral("/proc/%1/smaps_rollup").arg(child.processId()), "Pss:");
        readMappedLibraries(child.processId(), sample);
        measured = sample;
    }
    child.terminate();
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    return measured;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString textOf(const QList<double> &values, const char *format)
{
    QStringList texts;
    for (double value : values) {
        texts.append(QString::asprintf(format, value));
    }
    return texts.join(QStringLiteral(" "));
}

bool compareOn(const QString &platform, const QString &display)
{
    const QString bareWindow = QStringLiteral(PLENDIX_BARE_WINDOW_PROGRAM);
    const QString program = QStringLiteral(PLENDIX_PROGRAM);
    QList<double> bareTimes, ourTimes, timeRatios, bareMemory, ourMemory, memoryRatios, bareShare, ourShare,
        bareLibraries, ourLibraries, settledAfter;
    bool mapsOpenCv = false;
    bool mapsCallMedia = false;
    for (int run = 0; run < kRuns; ++run) {
        const std::optional<Sample> bare = measure(bareWindow, platform, display);
        const std::optional<Sample> ours = measure(program, platform, display);
        if (!bare || !ours) {
            std::fprintf(stderr, "%s, run %d: %s showed no frame; the run is invalid\n", qPrintable(platform), run + 1,
                         !bare ? "the bare window" : "the program");
            return false;
        }
        bareTimes.append(bare->milliseconds);
        ourTimes.append(ours->milliseconds);
        timeRatios.append(ours->milliseconds / bare->milliseconds);
        bareMemory.append(bare->kilobytes);
        ourMemory.append(ours->kilobytes);
        memoryRatios.append(ours->kilobytes / bare->kilobytes);
        bareShare.append(bare->proportionalKilobytes);
        ourShare.append(ours->proportionalKilobytes);
        bareLibraries.append(bare->libraries);
        ourLibraries.append(ours->libraries);
        settledAfter.append(ours->settledAfterMilliseconds);
        mapsOpenCv = mapsOpenCv || ours->mapsOpenCv;
        mapsCallMedia = mapsCallMedia || ours->mapsCallMedia;
    }
    std::sort(timeRatios.begin(), timeRatios.end());
    std::sort(memoryRatios.begin(), memoryRatios.end());
    std::printf("platform %s%s, %d runs in turn; median, and each pair's ratio sorted\n", qPrintable(platform),
                display.isEmpty() ? "" : qPrintable(QStringLiteral(" (Xvfb %1)").arg(display)), kRuns);
    std::printf("first frame: bare window %.1f ms, program signed out %.1f ms, ratio %.2f (pairs: %s)\n",
                median(bareTimes), median(ourTimes), median(timeRatios), qPrintable(textOf(timeRatios, "%.2f")));
    std::printf("resident memory once steady: bare window %.0f kB, program %.0f kB, ratio %.2f (pairs: %s); the "
                "program's stopped growing %.1f s after its first frame\n",
                median(bareMemory), median(ourMemory), median(memoryRatios), qPrintable(textOf(memoryRatios, "%.2f")),
                median(settledAfter) / 1000);
    std::printf("proportional memory (PSS) then: bare window %.0f kB, program %.0f kB, ratio %.2f\n", median(bareShare),
                median(ourShare), median(ourShare) / median(bareShare));
    std::printf("shared libraries mapped: bare window %.0f, program %.0f\n", median(bareLibraries),
                median(ourLibraries));
    std::printf("OpenCV mapped by the program before the camera is used: %s\n", mapsOpenCv ? "yes" : "no");
    std::printf("GStreamer's WebRTC or protobuf mapped by the program before a call: %s\n",
                mapsCallMedia ? "yes" : "no");
    return true;
}

// A display of our own, on a number Xvfb finds free and tells once it is ready.
class VirtualDisplay
{
public:
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            return false;
        }
        m_server.start(xvfb,
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        const QDeadlineTimer ready(10000);
        while (!ready.hasExpired() && !m_server.canReadLine() && m_server.state() != QProcess::NotRunning) {
            m_server.waitForReadyRead(100);
        }
        if (!m_server.canReadLine()) {
            return false;
        }
        m_name = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
        return true;
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    const QString &name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (!compareOn(QStringLiteral("offscreen"), {})) {
        return 1;
    }
    VirtualDisplay display;
    if (!display.start()) {
        std::printf("Xvfb is not installed here (or would not start): offscreen only\n");
        return 0;
    }
    return compareOn(QStringLiteral("xcb"), display.name()) ? 0 : 1;
}
