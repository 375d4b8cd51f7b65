// Sound through real sound servers on a busy computer: a two-party call
// through the media server double on loopback, each person on a PulseAudio
// server of their own (a null sink for the loudspeaker, a microphone that
// hears its room's air, as the try-out sets up), a steady tone played into
// each room's air. Each condition (a quiet machine, one busy loop per core,
// memory-hungry processes) runs several calls; each call is measured for a
// span once both people hear each other, and every direction is split into
// where its sound went missing:
//
//   captured  what the microphone delivered after the voice processing:
//             its silent 5-ms windows and the longest silence;
//   concealed what the receiving decoder had to make up for packets that
//             never came in time (no network loss here: the sender's
//             encoder or the jitter buffer's patience ran out);
//   late      sound the playout got after its place had passed, and the
//             silence it left between chunks (a stream that ran dry);
//   played    what reached the loudspeaker's sound server, recorded from
//             its monitor: silent 5-ms windows and the longest silence.
//
// The machine may be shared: every figure carries what else ran on it, so
// run each condition a few times and compare medians, not single calls.
#include <gst/gst.h>

#include "CallParty.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PrivateSoundServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kWindowSamples = LocalMedia::kSampleRate / 200; // 5 ms
// Below this root mean square (full scale 1) a window of sound is silence.
constexpr double kAudible = 0.005;
constexpr auto kStartWithin = 30s;
constexpr auto kSettle = 3s;
const char *const kNames[] = {"alice", "bob"};
// Each room's voice: a tone of its own pitch.
constexpr int kTones[] = {440, 554};

struct Silence
{
    double silentShare = 0; // of 5-ms windows
    qint64 longestGapMs = 0;
    double level = 0; // mean root mean square of the audible windows
};

Silence silenceOf(const QByteArray &pcm)
{
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype windows = pcm.size() / 2 / kWindowSamples;
    Silence result;
    qsizetype silent = 0;
    qsizetype run = 0;
    qsizetype longest = 0;
    double levels = 0;
    for (qsizetype w = 0; w < windows; ++w) {
        double sum = 0;
        for (int i = 0; i < kWindowSamples; ++i) {
            const double sample = samples[w * kWindowSamples + i] / 32768.0;
            sum += sample * sample;
        }
        const double rms = std::sqrt(sum / kWindowSamples);
        if (rms < kAudible) {
            ++silent;
            longest = std::max(longest, ++run);
        } else {
            run = 0;
            levels += rms;
        }
    }
    if (windows > 0) {
        result.silentShare = double(silent) / double(windows);
        result.longestGapMs = longest * 5;
        result.level = windows > silent ? levels / double(windows - silent) : 0;
    }
    return result;
}

// Processes that keep every core busy, stopped by their ids.
class Load
{
public:
    // kind: "busy" (one busy loop per core) or "memory" (one process per two
    // cores copying a quarter gigabyte over and over).
    explicit Load(const QString &kind)
    {
        const int cores = QThread::idealThreadCount();
        const bool memory = kind == QLatin1String("memory");
        for (int i = 0; i < (memory ? std::max(1, cores / 2) : cores); ++i) {
            auto process = std::make_unique<QProcess>();
            if (memory) {
                process->start(QStringLiteral("python3"),
                               {QStringLiteral("-c"),
                                QStringLiteral("b = bytearray(256 << 20)\nwhile True:\n    b[:] = bytes(len(b))\n")});
            } else {
                process->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            }
            process->waitForStarted();
            m_processes.push_back(std::move(process));
        }
    }
    ~Load()
    {
        for (const auto &process : m_processes) {
            process->kill();
            process->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// What a microphone delivered while it is listened to.
class CapturedSound
{
public:
    void add(const QByteArray &pcm)
    {
        QMutexLocker lock(&m_mutex);
        if (m_listening) {
            m_pcm += pcm;
        }
    }
    void listen(bool listening)
    {
        QMutexLocker lock(&m_mutex);
        m_listening = listening;
    }
    QByteArray pcm() const
    {
        QMutexLocker lock(&m_mutex);
        return m_pcm;
    }

private:
    mutable QMutex m_mutex;
    bool m_listening = false;
    QByteArray m_pcm;
};

// A loudspeaker's sound server, recorded from its monitor into a file.
class SpeakerRecording
{
public:
    SpeakerRecording(const PrivateSoundServer &server, const QString &path)
        : m_path(path)
    {
        m_process.setStandardOutputFile(path);
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("--server=") + server.address(), QStringLiteral("--device=speaker.monitor"),
                         QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                         QStringLiteral("--channels=1")});
        m_process.waitForStarted();
    }
    // Stops it and returns what it recorded, without its first and last
    // quarter second (the recorder connecting and going).
    QByteArray finish()
    {
        m_process.terminate();
        m_process.waitForFinished();
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const qsizetype edge = LocalMedia::kSampleRate / 4 * 2;
        const QByteArray all = file.readAll();
        return all.size() > 2 * edge ? all.mid(edge, all.size() - 2 * edge) : QByteArray();
    }

private:
    QString m_path;
    QProcess m_process;
};

struct Direction
{
    Silence captured;
    qint64 concealedMs = 0;
    qint64 lateMs = 0;
    qint64 dryMs = 0;
    Silence played;
};

struct Call
{
    bool started = false;
    std::array<Direction, 2> directions; // [i]: what reached kNames[i] from the other
};

Call runCall(MediaServerDouble &server, const QString &room, std::chrono::seconds span)
{
    Call call;
    QTemporaryDir folder;
    std::array<PrivateSoundServer, 2> sound;
    for (int i = 0; i < 2; ++i) {
        if (!sound[i].start() || !sound[i].startSpeaking(kTones[i])) {
            std::fprintf(stderr, "a sound server did not start: %s\n", qPrintable(sound[i].log()));
            return call;
        }
    }
    std::array<std::unique_ptr<CallParty>, 2> parties;
    std::array<CapturedSound, 2> captured;
    for (int i = 0; i < 2; ++i) {
        const QString at = sound[i].address();
        parties[i] = std::make_unique<CallParty>(QStringLiteral("pulsesink server=\"%1\" device=speaker").arg(at), 440,
                                                 QStringLiteral("pulsesrc server=\"%1\" device=microphone").arg(at));
        parties[i]->media().addMicrophoneConsumer([&sound = captured[i]](const QByteArray &pcm) { sound.add(pcm); });
    }
    for (int i = 0; i < 2; ++i) {
        const QString token = server.control(QStringLiteral("/token"), {{"identity", kNames[i]}, {"room", room}})
                                  .value("token")
                                  .toString();
        [](CallParty &party, QString url, QString token) -> QCoro::Task<> {
            try {
                co_await party.join(url, token, QSize(640, 360));
            } catch (const std::exception &) {
            }
        }(*parties[i], server.url().toString(), token);
    }
    const auto hearing = [&parties] {
        return std::all_of(parties.cbegin(), parties.cend(), [](const auto &party) {
            return party->room().receivedSound().samples > 0 && party->media().playoutLevel() > kAudible;
        });
    };
    if (!runUntil(hearing, kStartWithin)) {
        std::fprintf(stderr, "the call did not start\n");
        return call;
    }
    runUntil([] { return false; }, kSettle);
    call.started = true;

    std::array<std::unique_ptr<SpeakerRecording>, 2> recordings;
    std::array<LiveKitMediaRoom::ReceivedSound, 2> before;
    std::array<LocalMedia::PlayoutShortfall, 2> lateBefore;
    for (int i = 0; i < 2; ++i) {
        recordings[i] = std::make_unique<SpeakerRecording>(
            sound[i], folder.filePath(QString::fromLatin1(kNames[i]) + QStringLiteral(".raw")));
        captured[i].listen(true);
        before[i] = parties[i]->room().receivedSound();
        lateBefore[i] = parties[i]->media().playoutShortfall();
    }
    runUntil([] { return false; }, span);
    for (int i = 0; i < 2; ++i) {
        captured[i].listen(false);
        const LiveKitMediaRoom::ReceivedSound after = parties[i]->room().receivedSound();
        const LocalMedia::PlayoutShortfall lateAfter = parties[i]->media().playoutShortfall();
        Direction &direction = call.directions[i];
        // What the other person's microphone captured is what reached this one.
        direction.captured = silenceOf(captured[1 - i].pcm());
        direction.concealedMs = (after.concealedSamples - before[i].concealedSamples) * 1000 / LocalMedia::kSampleRate;
        direction.lateMs = qint64(lateAfter.lateSamples - lateBefore[i].lateSamples) * 1000 / LocalMedia::kSampleRate;
        direction.dryMs = qint64(lateAfter.gapSamples - lateBefore[i].gapSamples) * 1000 / LocalMedia::kSampleRate;
        direction.played = silenceOf(recordings[i]->finish());
    }
    return call;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const QString &condition, const std::vector<Call> &calls)
{
    std::vector<double> played;
    std::vector<double> gaps;
    int failed = 0;
    for (const Call &call : calls) {
        if (!call.started) {
            ++failed;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            const Direction &d = call.directions[i];
            std::printf("%-7s to %-5s | captured %6.2f %% silent, longest %4lld ms | concealed %5lld ms | late %5lld "
                        "ms, dry %5lld ms "
                        "| played %6.2f %% silent, longest %4lld ms (level %.3f)\n",
                        qPrintable(condition), kNames[i], d.captured.silentShare * 100,
                        static_cast<long long>(d.captured.longestGapMs), static_cast<long long>(d.concealedMs),
                        static_cast<long long>(d.lateMs), static_cast<long long>(d.dryMs), d.played.silentShare * 100,
                        static_cast<long long>(d.played.longestGapMs), d.played.level);
            played.push_back(d.played.silentShare * 100);
            gaps.push_back(double(d.played.longestGapMs));
        }
    }
    std::printf("%-7s summary: %d calls, %d never started; played silent windows median %.2f %%, worst %.2f %%; "
                "longest gap median %.0f ms, worst %.0f ms\n",
                qPrintable(condition), int(calls.size()), failed, median(played),
                played.empty() ? 0.0 : *std::max_element(played.cbegin(), played.cend()), median(gaps),
                gaps.empty() ? 0.0 : *std::max_element(gaps.cbegin(), gaps.cend()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sound through real sound servers on a busy computer"));
    parser.addHelpOption();
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Calls per condition (3)."),
                                  QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Measured span of each call (20)."),
                                     QStringLiteral("s"), QStringLiteral("20"));
    const QCommandLineOption conditions(QStringLiteral("conditions"),
                                        QStringLiteral("Comma-separated: quiet, busy, memory (all three)."),
                                        QStringLiteral("list"), QStringLiteral("quiet,busy,memory"));
    parser.addOptions({runs, seconds, conditions});
    parser.process(app);
    if (!PrivateSoundServer::isInstalled()) {
        std::fprintf(stderr, "needs PulseAudio (pulseaudio, pactl, parec)\n");
        return 1;
    }
    MediaServerDouble server;
    if (!server.start()) {
        std::fprintf(stderr, "the media server double did not start\n");
        return 1;
    }
    int room = 0;
    for (const QString &condition : parser.value(conditions).split(u',')) {
        std::vector<Call> calls;
        for (int run = 0; run < parser.value(runs).toInt(); ++run) {
            std::unique_ptr<Load> load;
            if (condition != QLatin1String("quiet")) {
                load = std::make_unique<Load>(condition);
            }
            calls.push_back(runCall(server, QStringLiteral("office-%1").arg(++room),
                                    std::chrono::seconds(parser.value(seconds).toInt())));
        }
        report(condition, calls);
    }
    return 0;
}
