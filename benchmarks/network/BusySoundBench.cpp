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
//   sent      sound missing from what the sender's encoder sent, as the
//             media server double saw it: the time its packets' stamps
//             skipped beyond one packet's length;
//   concealed what the receiving decoder had to make up for packets that
//             never came in time (no network loss here: the sender's
//             encoder or the jitter buffer's patience ran out);
//   late      sound the playout got after its place had passed, and the
//             silence it left between chunks (a stream that ran dry);
//   played    what reached the loudspeaker's sound server, recorded from
//             its monitor: silent 5-ms windows and the longest silence.
//
// LiveKit's JavaScript SDK, each person in a headless Chromium of their own
// on the same two sound servers under the same load, takes every call after
// Plendix's as the yardstick: what it sent, concealed and played (the
// browser's capture and playout are not opened up).
//
// The machine may be shared: every figure carries what else ran on it, so
// run each condition a few times and compare medians, not single calls.
#include <gst/gst.h>
#include <sys/resource.h>
#include <unistd.h>

#include "CallParty.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PrivateSoundServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kWindowSamples = LocalMedia::kSampleRate / 200; // 5 ms
// Below this root mean square (full scale 1) a window of sound is silence.
constexpr double kAudible = 0.005;
constexpr auto kStartWithin = 30s;
constexpr auto kSettle = 3s;
// Long enough for the browsers to be told when to join.
constexpr qint64 kJoinNoticeMs = 2000;
const char *const kNames[] = {"alice", "bob"};
// Each room's voice: a tone of its own pitch.
constexpr int kTones[] = {440, 554};
// One packet of sound, in the RTP clock's steps: 20 ms at 48 kHz.
constexpr qint64 kPacketStep = LocalMedia::kSampleRate / 50;
// What the SDK's camera would be held to; it sends sound alone here.
constexpr int kCameraBitrate = 345'600;
// What each loudspeaker must hold to over a call.
constexpr double kMostSilentShare = 0.01;
constexpr qint64 kLongestGapMs = 60;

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

// Where a direction's sound went missing; what a client does not show is
// absent.
struct Direction
{
    std::optional<Silence> captured;
    qint64 sentMissingMs = 0;
    qint64 concealedMs = 0;
    std::optional<qint64> lateMs;
    std::optional<qint64> dryMs;
    Silence played;
};

struct Call
{
    bool started = false;
    std::array<Direction, 2> directions; // [i]: what reached kNames[i] from the other
};

// The step each sound track of a person's moved its packets' timestamps by,
// counted, by track and step, as the double saw them so far.
using SentSteps = QHash<QString, QHash<qint64, qint64>>;

SentSteps sentSteps(MediaServerDouble &server, const QString &room, const QString &identity)
{
    SentSteps steps;
    for (const QJsonValue place : server.query(QStringLiteral("/state")).value("rooms").toArray()) {
        if (place.toObject().value("name").toString() != room) {
            continue;
        }
        for (const QJsonValue person : place.toObject().value("participants").toArray()) {
            const QJsonObject participant = person.toObject();
            if (participant.value("identity").toString() != identity) {
                continue;
            }
            const QJsonObject byTrack = participant.value("timestamp_steps").toObject();
            for (const QJsonValue track : participant.value("tracks").toArray()) {
                const QString sid = track.toObject().value("sid").toString();
                if (track.toObject().value("type").toString() != QLatin1String("AUDIO")) {
                    continue;
                }
                const QJsonObject counts = byTrack.value(sid).toObject();
                for (auto count = counts.constBegin(); count != counts.constEnd(); ++count) {
                    steps[sid][count.key().toLongLong()] += qint64(count.value().toDouble());
                }
            }
        }
    }
    return steps;
}

// The sound missing between the two readings: every step beyond a packet's
// length skipped that much sound.
qint64 missingMs(const SentSteps &before, const SentSteps &after)
{
    qint64 skipped = 0;
    for (auto track = after.constBegin(); track != after.constEnd(); ++track) {
        for (auto step = track->constBegin(); step != track->constEnd(); ++step) {
            const qint64 times = step.value() - before.value(track.key()).value(step.key());
            if (step.key() > kPacketStep && times > 0) {
                skipped += (step.key() - kPacketStep) * times;
            }
        }
    }
    return skipped * 1000 / LocalMedia::kSampleRate;
}

// Two sound servers of a call's own, each with its room's voice speaking.
bool startSoundServers(std::array<PrivateSoundServer, 2> &sound)
{
    for (int i = 0; i < 2; ++i) {
        if (!sound[i].start() || !sound[i].startSpeaking(kTones[i])) {
            std::fprintf(stderr, "a sound server did not start: %s\n", qPrintable(sound[i].log()));
            return false;
        }
    }
    return true;
}

Call runCall(MediaServerDouble &server, const QString &room, std::chrono::seconds span)
{
    Call call;
    QTemporaryDir folder;
    std::array<PrivateSoundServer, 2> sound;
    if (!startSoundServers(sound)) {
        return call;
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
    std::array<SentSteps, 2> sentBefore;
    for (int i = 0; i < 2; ++i) {
        sentBefore[i] = sentSteps(server, room, QString::fromLatin1(kNames[i]));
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
        direction.sentMissingMs
            = missingMs(sentBefore[1 - i], sentSteps(server, room, QString::fromLatin1(kNames[1 - i])));
        direction.concealedMs = (after.concealedSamples - before[i].concealedSamples) * 1000 / LocalMedia::kSampleRate;
        direction.lateMs = qint64(lateAfter.lateSamples - lateBefore[i].lateSamples) * 1000 / LocalMedia::kSampleRate;
        direction.dryMs = qint64(lateAfter.gapSamples - lateBefore[i].gapSamples) * 1000 / LocalMedia::kSampleRate;
        direction.played = silenceOf(recordings[i]->finish());
    }
    return call;
}

// The samples a page's record says it received and concealed by a moment
// (milliseconds since the epoch): its latest running counts by then.
std::pair<qint64, qint64> soundCountsBy(const QJsonObject &record, qint64 moment)
{
    std::pair<qint64, qint64> counts;
    for (const QJsonValue sample : record.value("sound").toArray()) {
        const QJsonArray values = sample.toArray();
        if (values.at(0).toDouble() > double(moment)) {
            break;
        }
        counts = {qint64(values.at(1).toDouble()), qint64(values.at(2).toDouble())};
    }
    return counts;
}

// LiveKit's JavaScript SDK, two headless Chromiums driven by
// browser/run-call.mjs, each person on a sound server of their own.
class BrowserParties
{
public:
    ~BrowserParties()
    {
        if (m_browsers.state() != QProcess::NotRunning) {
            m_browsers.kill();
            m_browsers.waitForFinished();
        }
    }

    bool open(MediaServerDouble &server, const std::array<PrivateSoundServer, 2> &sound)
    {
        const QString folder = QStringLiteral(PLENDIX_BROWSER_CALL_DIR);
        m_browsers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_browsers.setProcessEnvironment(server.helperEnvironment());
        m_browsers.start(QStringLiteral("node"),
                         {folder + QStringLiteral("/run-call.mjs"), QStringLiteral("--url"), server.url().toString(),
                          QStringLiteral("--control"), server.controlUrl().toString(), QStringLiteral("--bitrate"),
                          QString::number(kCameraBitrate), QStringLiteral("--tone"),
                          folder + QStringLiteral("/tone.wav"), QStringLiteral("--sound-servers"),
                          sound[0].address() + u',' + sound[1].address()});
        return readLine(120s) == "open";
    }

    bool join()
    {
        // A moment the pages are sure to be told of in time: the time it
        // takes to tell them is this program's, not the SDK's.
        m_browsers.write("join " + QByteArray::number(QDateTime::currentMSecsSinceEpoch() + kJoinNoticeMs) + '\n');
        return readLine(30s).startsWith("joining ") && readLine(kStartWithin) == "playing";
    }

    // Ends the call: each page's record, by name; empty when it could not be read.
    QJsonObject finish()
    {
        m_browsers.write("stop\n");
        const QJsonObject records = QJsonDocument::fromJson(readLine(60s)).object();
        m_browsers.waitForFinished(30000);
        return records;
    }

private:
    QByteArray readLine(std::chrono::milliseconds patience)
    {
        runUntil([this] { return m_browsers.canReadLine() || m_browsers.state() == QProcess::NotRunning; }, patience);
        return m_browsers.canReadLine() ? m_browsers.readLine().trimmed() : QByteArray();
    }

    QProcess m_browsers;
};

// The same call by LiveKit's SDK: what it sent, concealed and played.
Call runBrowserCall(MediaServerDouble &server, std::chrono::seconds span)
{
    // The SDK's pages join the double's one room of that name.
    const QString room = QStringLiteral("office");
    Call call;
    QTemporaryDir folder;
    std::array<PrivateSoundServer, 2> sound;
    BrowserParties browsers;
    if (!startSoundServers(sound)) {
        return call;
    }
    if (!browsers.open(server, sound)) {
        std::fprintf(stderr, "livekit-js: the browsers did not open\n");
        return call;
    }
    if (!browsers.join()) {
        std::fprintf(stderr, "livekit-js: the call did not start\n");
        return call;
    }
    runUntil([] { return false; }, kSettle);
    std::array<std::unique_ptr<SpeakerRecording>, 2> recordings;
    std::array<SentSteps, 2> sentBefore;
    for (int i = 0; i < 2; ++i) {
        recordings[i] = std::make_unique<SpeakerRecording>(
            sound[i], folder.filePath(QString::fromLatin1(kNames[i]) + QStringLiteral(".raw")));
        sentBefore[i] = sentSteps(server, room, QString::fromLatin1(kNames[i]));
    }
    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    runUntil([] { return false; }, span);
    const qint64 until = QDateTime::currentMSecsSinceEpoch();
    std::array<Silence, 2> played;
    std::array<SentSteps, 2> sentAfter;
    for (int i = 0; i < 2; ++i) {
        played[i] = silenceOf(recordings[i]->finish());
        sentAfter[i] = sentSteps(server, room, QString::fromLatin1(kNames[i]));
    }
    const QJsonObject records = browsers.finish();
    for (int i = 0; i < 2; ++i) {
        const QJsonObject record = records.value(QString::fromLatin1(kNames[i])).toObject();
        if (record.isEmpty()) {
            std::fprintf(stderr, "livekit-js: %s's record could not be read\n", kNames[i]);
            return call;
        }
        Direction &direction = call.directions[i];
        direction.sentMissingMs = missingMs(sentBefore[1 - i], sentAfter[1 - i]);
        direction.concealedMs = (soundCountsBy(record, until).second - soundCountsBy(record, from).second) * 1000
            / LocalMedia::kSampleRate;
        direction.played = played[i];
    }
    call.started = true;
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

QString msOrNone(const std::optional<qint64> &ms)
{
    return ms ? QString::number(*ms) : QStringLiteral("-");
}

void report(const QString &client, const QString &condition, const std::vector<Call> &calls)
{
    std::vector<double> played;
    std::vector<double> gaps;
    int failed = 0;
    int held = 0;
    for (const Call &call : calls) {
        if (!call.started) {
            ++failed;
            continue;
        }
        bool callHeld = true;
        for (int i = 0; i < 2; ++i) {
            const Direction &d = call.directions[i];
            const QString captured = d.captured ? QStringLiteral("%1 % silent, longest %2 ms")
                                                      .arg(d.captured->silentShare * 100, 6, 'f', 2)
                                                      .arg(d.captured->longestGapMs, 4)
                                                : QStringLiteral("-");
            std::printf("%-10s %-7s to %-5s | captured %s | sent missing %4lld ms | concealed %5lld ms | late %5s "
                        "ms, dry %5s ms | played %6.2f %% silent, longest %4lld ms (level %.3f)\n",
                        qPrintable(client), qPrintable(condition), kNames[i], qPrintable(captured),
                        static_cast<long long>(d.sentMissingMs), static_cast<long long>(d.concealedMs),
                        qPrintable(msOrNone(d.lateMs)), qPrintable(msOrNone(d.dryMs)), d.played.silentShare * 100,
                        static_cast<long long>(d.played.longestGapMs), d.played.level);
            played.push_back(d.played.silentShare * 100);
            gaps.push_back(double(d.played.longestGapMs));
            callHeld = callHeld && d.played.silentShare <= kMostSilentShare && d.played.longestGapMs <= kLongestGapMs;
        }
        held += callHeld ? 1 : 0;
    }
    std::printf("%-10s %-7s summary: %d calls, %d never started, %d held (both loudspeakers <= %.0f %% silent, no "
                "gap over %lld ms); played silent windows median %.2f %%, worst %.2f %%; longest gap median %.0f "
                "ms, worst %.0f ms\n",
                qPrintable(client), qPrintable(condition), int(calls.size()), failed, held, kMostSilentShare * 100,
                static_cast<long long>(kLongestGapMs), median(played),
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
    const QCommandLineOption clients(QStringLiteral("clients"),
                                     QStringLiteral("Comma-separated: plendix, livekit-js (both)."),
                                     QStringLiteral("list"), QStringLiteral("plendix,livekit-js"));
    const QCommandLineOption serverNice(
        QStringLiteral("server-nice"),
        QStringLiteral("The nice level the media server double runs at (0): below 0 it is served ahead of the load, "
                       "as a server on a computer of its own would be."),
        QStringLiteral("level"), QStringLiteral("0"));
    parser.addOptions({runs, seconds, conditions, clients, serverNice});
    parser.process(app);
    if (!PrivateSoundServer::isInstalled()) {
        std::fprintf(stderr, "needs PulseAudio (pulseaudio, pactl, parec)\n");
        return 1;
    }
    MediaServerDouble server;
    // The double and every thread it makes take this thread's nice level.
    setpriority(PRIO_PROCESS, id_t(gettid()), parser.value(serverNice).toInt());
    const bool started = server.start();
    setpriority(PRIO_PROCESS, id_t(gettid()), 0);
    if (!started) {
        std::fprintf(stderr, "the media server double did not start\n");
        return 1;
    }
    const QStringList clientNames = parser.value(clients).split(u',');
    const bool plendix = clientNames.contains(QLatin1String("plendix"));
    const bool livekitJs = clientNames.contains(QLatin1String("livekit-js"));
    if (livekitJs && QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty()) {
        std::fprintf(stderr, "LiveKit's SDK needs Debian's chromium; it is left out\n");
    }
    const bool browsers = livekitJs && !QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty();
    const std::chrono::seconds span(parser.value(seconds).toInt());
    int room = 0;
    for (const QString &condition : parser.value(conditions).split(u',')) {
        std::vector<Call> plendixCalls;
        std::vector<Call> browserCalls;
        for (int run = 0; run < parser.value(runs).toInt(); ++run) {
            // One load for both clients' calls of a run: each meets the same.
            std::unique_ptr<Load> load;
            if (condition != QLatin1String("quiet")) {
                load = std::make_unique<Load>(condition);
            }
            if (plendix) {
                plendixCalls.push_back(runCall(server, QStringLiteral("office-%1").arg(++room), span));
            }
            if (browsers) {
                browserCalls.push_back(runBrowserCall(server, span));
            }
        }
        if (plendix) {
            report(QStringLiteral("plendix"), condition, plendixCalls);
        }
        if (browsers) {
            report(QStringLiteral("livekit-js"), condition, browserCalls);
        }
    }
    return 0;
}
