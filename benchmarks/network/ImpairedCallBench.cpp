// A two-party 640×360 call through the media server double across an
// impaired network (tests/mediaserver/impaired-network --loopback: a private
// network namespace whose loopback loses UDP at random with nft and is capped
// with tc; the loopback, because Plendix speaks plain ws:// to loopback
// servers alone and then keeps its ICE there), under no impairment, 5 % and
// 10 % loss, a 600 kbit/s cap and a 3 s blackout. Prints per condition the share of sound heard, the video frames
// shown per second, the longest freeze, and after the blackout how long until
// both sound and pictures came back; for Plendix's engine and, where Chromium
// runs, for LiveKit's JavaScript SDK making the same call in two headless
// Chromiums. Needs root, as the namespaces do. Each call runs as a process of
// its own inside the namespace (this program again, with --inside).
#include <gst/gst.h>

#include "CallParty.h"
#include "PlayedMedia.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QSize kCameraSize(640, 360);
// What the engine sends a 640×360 camera at; the SDK is held to the same.
constexpr int kCameraBitrate = 345'600;
constexpr int kAttempts = 2;
constexpr auto kWarmUp = 5s;
constexpr auto kSpan = 20s;
constexpr auto kBeforeBlackout = 6s;
constexpr auto kBlackout = 3s;
constexpr qint64 kSoundBlockMilliseconds = 20;
// The two people's microphones: a tone each, as Plendix's test microphone sends.
constexpr int kTones[] = {440, 554};
// Below this root mean square (full scale 1) a block of sound is silence.
constexpr double kAudible = 0.01;

struct Condition
{
    const char *name;
    int loss;
    const char *rate;
    bool blackout;
};

const Condition kConditions[] = {
    {"no impairment", 0, "", false},         {"5 % loss", 5, "", false},    {"10 % loss", 10, "", false},
    {"600 kbit/s cap", 0, "600kbit", false}, {"3 s blackout", 0, "", true},
};

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void runFor(std::chrono::milliseconds span)
{
    runUntil([] { return false; }, span);
}

bool nft(const QString &script)
{
    QProcess process;
    process.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
    process.write(script.toUtf8());
    process.closeWriteChannel();
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// Drops the call's packets, both ways: the media (all UDP) and the signalling
// to and from the double's port; the bench's own talk with the browsers goes on.
bool cutNetwork(int signallingPort)
{
    return nft(QStringLiteral("add table inet blackout\n"
                              "add chain inet blackout out { type filter hook output priority 0; }\n"
                              "add rule inet blackout out oifname lo meta l4proto udp drop\n"
                              "add rule inet blackout out oifname lo tcp dport %1 drop\n"
                              "add rule inet blackout out oifname lo tcp sport %1 drop\n")
                   .arg(signallingPort));
}

bool restoreNetwork()
{
    return nft(QStringLiteral("delete table inet blackout\n"));
}

struct Span
{
    qint64 from = 0;
    qint64 to = 0;
    std::optional<qint64> networkBackAt;
};

// Warms up, then measures over the span, cutting the network for a while in
// its course when asked; atStart runs as the span begins.
std::optional<Span> runSpan(const MediaServerDouble &server, bool blackout, const std::function<void()> &atStart)
{
    runFor(kWarmUp);
    Span span;
    span.from = now();
    atStart();
    if (blackout) {
        runFor(kBeforeBlackout);
        if (!cutNetwork(server.url().port())) {
            std::printf("failed: nft could not cut the network\n");
            return std::nullopt;
        }
        runFor(kBlackout);
        restoreNetwork();
        span.networkBackAt = now();
        runFor(std::chrono::milliseconds(span.from + std::chrono::milliseconds(kSpan).count() - now()));
    } else {
        runFor(kSpan);
    }
    span.to = now();
    return span;
}

// The sound a party played, from the file its speaker wrote at the pace it
// played: each block from `offset` on is stamped from `startedAt`.
QList<QPair<qint64, bool>> soundIn(const QString &path, qint64 offset, qint64 startedAt)
{
    QFile file(path);
    QList<QPair<qint64, bool>> sound;
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return sound;
    }
    const qint64 blockBytes = LocalMedia::kSampleRate * kSoundBlockMilliseconds / 1000 * 2;
    for (qint64 block = 0;; ++block) {
        const QByteArray samples = file.read(blockBytes);
        if (samples.size() < blockBytes) {
            break;
        }
        const auto *values = reinterpret_cast<const qint16 *>(samples.constData());
        double sum = 0;
        for (qsizetype i = 0; i < samples.size() / 2; ++i) {
            sum += double(values[i]) * values[i];
        }
        const double rms = std::sqrt(sum / double(samples.size() / 2)) / 32768.0;
        sound.append({startedAt + block * kSoundBlockMilliseconds, rms > kAudible});
    }
    return sound;
}

void printOutcome(const CallExperience &experience)
{
    std::printf("result %.4f %.2f %lld %lld\n", experience.soundHeard, experience.framesPerSecond,
                static_cast<long long>(experience.longestFreeze),
                static_cast<long long>(experience.backAfter.value_or(-1)));
}

int plendixCall(MediaServerDouble &server, bool blackout)
{
    QTemporaryDir recordings;
    const auto speakerTo = [&](const QString &name) {
        return QStringLiteral("filesink location=%1 sync=true buffer-mode=unbuffered")
            .arg(recordings.filePath(name + QStringLiteral(".raw")));
    };
    const QStringList names {QStringLiteral("alice"), QStringLiteral("bob")};
    std::vector<std::unique_ptr<CallParty>> parties;
    std::vector<PlayedMedia> played(names.size());
    int joined = 0;
    int failed = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        parties.push_back(std::make_unique<CallParty>(speakerTo(names.at(i)), kTones[i]));
        QObject::connect(parties.back().get(), &CallParty::frameReceived,
                         [&played, i] { played[i].frames.append(now()); });
        const QString token = server.control(QStringLiteral("/token"), {{"identity", names.at(i)}, {"room", "office"}})
                                  .value("token")
                                  .toString();
        [](CallParty &party, QString url, QString token, int &joined, int &failed) -> QCoro::Task<> {
            try {
                co_await party.join(url, token, kCameraSize);
                ++joined;
            } catch (const MediaRoomError &error) {
                std::fprintf(stderr, "joining failed: %s\n", qPrintable(error.message()));
                ++failed;
            }
        }(*parties.back(), server.url().toString(), token, joined, failed);
    }
    if (!runUntil([&] { return joined + failed == 2; }, 90s) || failed > 0) {
        std::printf("failed: the call did not start\n");
        return 1;
    }
    QList<qint64> soundOffsets;
    const std::optional<Span> span = runSpan(server, blackout, [&] {
        for (const QString &name : names) {
            soundOffsets.append(QFileInfo(recordings.filePath(name + QStringLiteral(".raw"))).size() & ~qint64(1));
        }
    });
    if (!span) {
        return 1;
    }
    std::vector<CallExperience> experiences;
    for (qsizetype i = 0; i < names.size(); ++i) {
        played[i].sound
            = soundIn(recordings.filePath(names.at(i) + QStringLiteral(".raw")), soundOffsets.at(i), span->from);
        experiences.push_back(CallExperience::of(played[i], span->from, span->to, span->networkBackAt));
    }
    parties.clear();
    printOutcome(CallExperience::ofBoth(experiences.at(0), experiences.at(1)));
    return 0;
}

PlayedMedia playedFrom(const QJsonObject &record)
{
    PlayedMedia played;
    for (const QJsonValue &frame : record.value("frames").toArray()) {
        played.frames.append(qint64(frame.toDouble()));
    }
    for (const QJsonValue &block : record.value("audio").toArray()) {
        played.sound.append({qint64(block.toArray().at(0).toDouble()), block.toArray().at(1).toInt() == 1});
    }
    return played;
}

int browserCall(MediaServerDouble &server, bool blackout)
{
    QProcess browsers;
    browsers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    browsers.setProcessEnvironment(server.helperEnvironment());
    const QString folder = QStringLiteral(PLENDIX_BROWSER_CALL_DIR);
    browsers.start(QStringLiteral("node"),
                   {folder + QStringLiteral("/run-call.mjs"), QStringLiteral("--url"), server.url().toString(),
                    QStringLiteral("--control"), server.controlUrl().toString(), QStringLiteral("--bitrate"),
                    QString::number(kCameraBitrate), QStringLiteral("--tone"), folder + QStringLiteral("/tone.wav")});
    const auto readLine = [&browsers](std::chrono::milliseconds patience) {
        runUntil([&browsers] { return browsers.canReadLine() || browsers.state() == QProcess::NotRunning; }, patience);
        return browsers.canReadLine() ? browsers.readLine().trimmed() : QByteArray();
    };
    if (readLine(120s) != "ready") {
        std::printf("failed: the browsers' call did not start\n");
        browsers.kill();
        browsers.waitForFinished();
        return 1;
    }
    const std::optional<Span> span = runSpan(server, blackout, [] {});
    browsers.write("stop\n");
    const QJsonObject records = QJsonDocument::fromJson(readLine(60s)).object();
    browsers.waitForFinished(30000);
    if (!span || records.isEmpty()) {
        std::printf("failed: the browsers reported nothing\n");
        return 1;
    }
    const CallExperience alice
        = CallExperience::of(playedFrom(records.value("alice").toObject()), span->from, span->to, span->networkBackAt);
    const CallExperience bob
        = CallExperience::of(playedFrom(records.value("bob").toObject()), span->from, span->to, span->networkBackAt);
    printOutcome(CallExperience::ofBoth(alice, bob));
    return 0;
}

// Inside the namespace: one call, its outcome on one line.
int runInside(const QString &client, bool blackout)
{
    restoreNetwork(); // a blackout left over by an interrupted run
    MediaServerDouble server;
    if (!server.start()) {
        std::printf("failed: the media server double did not start\n");
        return 1;
    }
    return client == QLatin1String("plendix") ? plendixCall(server, blackout) : browserCall(server, blackout);
}

// Why the browsers' call cannot run here; empty when it can.
QString browserUnavailable()
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty()) {
        return QStringLiteral("Chromium is not installed (Debian package chromium)");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        return QStringLiteral("Node.js is not installed (Debian package nodejs)");
    }
    if (!QFile::exists(QStringLiteral(PLENDIX_BROWSER_CALL_DIR "/call.bundle.js"))) {
        return QStringLiteral("the page's bundle was not built (" PLENDIX_BROWSER_CALL_DIR ")");
    }
    return {};
}

struct Outcome
{
    std::optional<CallExperience> experience;
    QString failure;
    QString note;
};

Outcome callAcross(const Condition &condition, const QString &client, const QString &log)
{
    QStringList arguments {QStringLiteral("--loopback"), QStringLiteral("--loss"), QString::number(condition.loss)};
    if (*condition.rate) {
        arguments << QStringLiteral("--rate") << QString::fromLatin1(condition.rate);
    }
    arguments << QStringLiteral("--") << QCoreApplication::applicationFilePath() << QStringLiteral("--inside")
              << client;
    if (condition.blackout) {
        arguments << QStringLiteral("--blackout");
    }
    QProcess call;
    call.setStandardErrorFile(log);
    call.start(QStringLiteral(PLENDIX_IMPAIRED_NETWORK), arguments);
    call.waitForFinished(300000);
    Outcome outcome {std::nullopt, QStringLiteral("no result (log: %1)").arg(log), {}};
    for (const QByteArray &line : call.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.first() == "result" && words.size() == 5) {
            CallExperience experience;
            experience.soundHeard = words.at(1).toDouble();
            experience.framesPerSecond = words.at(2).toDouble();
            experience.longestFreeze = words.at(3).toLongLong();
            if (words.at(4) != "-1") {
                experience.backAfter = words.at(4).toLongLong();
            }
            outcome.experience = experience;
        } else if (words.first() == "failed:") {
            outcome.failure = QString::fromUtf8(line.trimmed()) + QStringLiteral(" (log: %1)").arg(log);
        }
    }
    return outcome;
}

void printRow(const char *condition, const char *client, const Outcome &outcome, bool blackout)
{
    if (!outcome.experience) {
        std::printf("%-16s %-12s %s; %s\n", condition, client, qPrintable(outcome.failure), qPrintable(outcome.note));
        return;
    }
    const CallExperience &experience = *outcome.experience;
    const QString back = !blackout ? QStringLiteral("-")
        : experience.backAfter     ? QString::number(double(*experience.backAfter) / 1000.0, 'f', 2)
                                   : QStringLiteral("never");
    std::printf("%-16s %-12s %10.1f %% %9.1f %12.2f s %12s  %s\n", condition, client, 100 * experience.soundHeard,
                experience.framesPerSecond, double(experience.longestFreeze) / 1000.0, qPrintable(back),
                qPrintable(outcome.note));
}

int compare()
{
    if (geteuid() != 0) {
        std::printf("needs root: the calls run in network namespaces of their own\n");
        return 1;
    }
    const QString unavailable = browserUnavailable();
    const QString logs = QDir::temp().filePath(QStringLiteral("plendix-impaired-call"));
    QDir().mkpath(logs);
    std::printf("two-party %dx%d call through the double on an impaired loopback (the cap is one queue for the\n"
                "whole call, both directions), %lld s measured after %lld s; logs in %s\n",
                kCameraSize.width(), kCameraSize.height(), static_cast<long long>(kSpan.count()),
                static_cast<long long>(kWarmUp.count()), qPrintable(logs));
    if (!unavailable.isEmpty()) {
        std::printf("LiveKit's JavaScript SDK in Chromium cannot run here: %s\n", qPrintable(unavailable));
    }
    std::printf("%-16s %-12s %12s %9s %14s %12s\n", "condition", "client", "sound heard", "frames/s", "longest freeze",
                "back after");
    for (const Condition &condition : kConditions) {
        for (const QString &client : {QStringLiteral("plendix"), QStringLiteral("livekit-js")}) {
            if (client == QLatin1String("livekit-js") && !unavailable.isEmpty()) {
                continue;
            }
            const QString name = QString::fromLatin1(condition.name).replace(u' ', u'_').replace(u'/', u'_');
            // A call that never got going is tried once more, and the row says so.
            Outcome outcome;
            for (int attempt = 1; attempt <= kAttempts && !outcome.experience; ++attempt) {
                const QString log = QStringLiteral("%1/%2-%3-%4.log").arg(logs, client, name).arg(attempt);
                const QString earlier = outcome.failure;
                outcome = callAcross(condition, client, log);
                if (attempt > 1) {
                    outcome.note = QStringLiteral("second attempt; the first %1").arg(earlier);
                }
            }
            printRow(condition.name, qPrintable(client), outcome, condition.blackout);
            std::fflush(stdout);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption inside(QStringLiteral("inside"), QStringLiteral("plendix or livekit-js (internal)"),
                                    QStringLiteral("client"));
    const QCommandLineOption blackout(QStringLiteral("blackout"), QStringLiteral("cut the network (internal)"));
    parser.addOptions({inside, blackout});
    parser.process(app);
    if (parser.isSet(inside)) {
        return runInside(parser.value(inside), parser.isSet(blackout));
    }
    return compare();
}
