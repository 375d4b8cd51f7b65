// Sound through real sound servers on a busy computer: a two-party call
// through the media server double on loopback, each person a process and a
// PulseAudio server of their own (a null sink for the loudspeaker, a
// microphone that hears its room's air, as the try-out sets up), a steady
// tone played into each room's air. Each condition (a quiet machine, one busy loop per core,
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
//   late      sound the playout got after its place had passed, the
//             silence it left between chunks (a stream that ran dry), and
//             the stand-in it played for sound late for the mix;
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
#include <pthread.h>
#include <sched.h>

#include "SoundPerson.h"
#include "platform/localmedia/LocalMedia.h"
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
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// A silence longer than a listener lets pass, from its start (milliseconds
// since the epoch) for its length.
struct Gap
{
    qint64 at = 0;
    qint64 ms = 0;
};

struct Silence
{
    double silentShare = 0; // of 5-ms windows
    qint64 longestGapMs = 0;
    double level = 0; // mean root mean square of the audible windows
    std::vector<Gap> gaps; // those over kLongestGapMs
};

// startedAt: the moment of the first sample (milliseconds since the epoch),
// to place each long silence beside the other direction's and the double's.
Silence silenceOf(const QByteArray &pcm, qint64 startedAt = 0)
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
            if (run * 5 > kLongestGapMs) {
                result.gaps.push_back({startedAt + (w - run) * 5, run * 5});
            }
            run = 0;
            levels += rms;
        }
    }
    if (run * 5 > kLongestGapMs) {
        result.gaps.push_back({startedAt + (windows - run) * 5, run * 5});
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
    // kind: "busy" (one busy loop per core) or "memory" (one process per
    // core writing a quarter gigabyte over and over from a fresh one, so
    // that memory's bandwidth and the kernel's page handling are busy too).
    explicit Load(const QString &kind)
    {
        const bool memory = kind == QLatin1String("memory");
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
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
        m_startedAt = QDateTime::currentMSecsSinceEpoch();
    }
    // When the first sample finish() returns was played, near enough to
    // line up hold-ups of a tenth of a second (milliseconds since the epoch).
    qint64 firstSampleAt() const { return m_startedAt + kEdgeMs; }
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
        const qsizetype edge = LocalMedia::kSampleRate * kEdgeMs / 1000 * 2;
        const QByteArray all = file.readAll();
        return all.size() > 2 * edge ? all.mid(edge, all.size() - 2 * edge) : QByteArray();
    }

private:
    static constexpr qint64 kEdgeMs = 250;
    QString m_path;
    QProcess m_process;
    qint64 m_startedAt = 0;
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
    std::optional<qint64> continuedMs;
    Silence played;
    // The waits between the sender's sound packets reaching the double,
    // over kLongestGapMs, during the call's span.
    std::vector<Gap> arrivalGaps;
};

struct Call
{
    bool started = false;
    std::array<Direction, 2> directions; // [i]: what reached kNames[i] from the other
    QString load; // the machine's load average as the call ended
};

// The step each sound track of a person's moved its packets' timestamps by,
// counted, by track and step, as the double saw them so far.
using SentSteps = QHash<QString, QHash<qint64, qint64>>;

// What the double's state says of one person in a room (empty when it
// knows none such).
QJsonObject participantInState(MediaServerDouble &server, const QString &room, const QString &identity)
{
    for (const QJsonValue place : server.query(QStringLiteral("/state")).value("rooms").toArray()) {
        if (place.toObject().value("name").toString() != room) {
            continue;
        }
        for (const QJsonValue person : place.toObject().value("participants").toArray()) {
            if (person.toObject().value("identity").toString() == identity) {
                return person.toObject();
            }
        }
    }
    return {};
}

SentSteps sentSteps(MediaServerDouble &server, const QString &room, const QString &identity)
{
    SentSteps steps;
    const QJsonObject participant = participantInState(server, room, identity);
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
    return steps;
}

// The sender's long waits between sound packets reaching the double within
// [from, until] (milliseconds since the epoch), each placed at its start.
std::vector<Gap> arrivalGaps(MediaServerDouble &server, const QString &room, const QString &identity, qint64 from,
                             qint64 until)
{
    std::vector<Gap> gaps;
    const QJsonObject byTrack = participantInState(server, room, identity).value("arrival_gaps").toObject();
    for (auto track = byTrack.constBegin(); track != byTrack.constEnd(); ++track) {
        for (const QJsonValue gap : track.value().toArray()) {
            const auto came = qint64(gap.toArray().at(0).toDouble());
            const auto waited = qint64(gap.toArray().at(1).toDouble());
            if (waited > kLongestGapMs && came >= from && came - waited <= until) {
                gaps.push_back({came - waited, waited});
            }
        }
    }
    std::sort(gaps.begin(), gaps.end(), [](const Gap &a, const Gap &b) { return a.at < b.at; });
    return gaps;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().split(' ').value(0)) : QString();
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
// Each takes its clients' sound in shared memory, as a desktop's server
// does: through the socket, every sound played waits on the server's main
// thread, which sat ready for up to a tenth of a second behind the busy
// loops.
bool startSoundServers(std::array<PrivateSoundServer, 2> &sound)
{
    for (int i = 0; i < 2; ++i) {
        if (!sound[i].start(std::chrono::seconds(30), PrivateSoundServer::Transfer::sharedMemory)
            || !sound[i].startSpeaking(kTones[i])) {
            std::fprintf(stderr, "a sound server did not start: %s\n", qPrintable(sound[i].log()));
            return false;
        }
    }
    return true;
}

// What reached a person from the other: its process's report, and what the
// other's microphone captured, written by that process.
void readReport(Direction &direction, const QJsonObject &report, const QString &otherCapture)
{
    direction.concealedMs = qint64(report.value("concealedMs").toDouble());
    direction.lateMs = qint64(report.value("lateMs").toDouble());
    direction.dryMs = qint64(report.value("dryMs").toDouble());
    direction.continuedMs = qint64(report.value("continuedMs").toDouble());
    QFile capture(otherCapture);
    direction.captured = silenceOf(capture.open(QIODevice::ReadOnly) ? capture.readAll() : QByteArray());
}

// Each person a process of their own, as each browser of the SDK's call is.
Call runCall(MediaServerDouble &server, const QString &room, std::chrono::seconds span)
{
    Call call;
    QTemporaryDir folder;
    std::array<PrivateSoundServer, 2> sound;
    if (!startSoundServers(sound)) {
        return call;
    }
    std::array<SoundPersonProcess, 2> people;
    std::array<QString, 2> captures;
    for (int i = 0; i < 2; ++i) {
        const QString at = sound[i].address();
        captures[i] = folder.filePath(QString::fromLatin1(kNames[i]) + QStringLiteral("-microphone.raw"));
        const QString token = server.control(QStringLiteral("/token"), {{"identity", kNames[i]}, {"room", room}})
                                  .value("token")
                                  .toString();
        const QJsonObject joining {
            {"url", server.url().toString()},
            {"token", token},
            {"speaker", QStringLiteral("pulsesink server=\"%1\" device=speaker").arg(at)},
            {"microphone", QStringLiteral("pulsesrc server=\"%1\" device=microphone").arg(at)},
            {"capture", captures[i]},
        };
        if (!people[i].start(joining)) {
            std::fprintf(stderr, "a person's process did not start\n");
            return call;
        }
    }
    const auto allSaid = [&people](const QByteArray &word) {
        return [&people, word] {
            return std::all_of(people.begin(), people.end(), [&word](auto &person) { return person.hasSaid(word); });
        };
    };
    if (!runUntil(allSaid("hearing"), kStartWithin)) {
        std::fprintf(stderr, "the call did not start\n");
        return call;
    }
    runUntil([] { return false; }, kSettle);

    std::array<std::unique_ptr<SpeakerRecording>, 2> recordings;
    std::array<SentSteps, 2> sentBefore;
    for (int i = 0; i < 2; ++i) {
        sentBefore[i] = sentSteps(server, room, QString::fromLatin1(kNames[i]));
        recordings[i] = std::make_unique<SpeakerRecording>(
            sound[i], folder.filePath(QString::fromLatin1(kNames[i]) + QStringLiteral(".raw")));
        people[i].send("mark");
    }
    if (!runUntil(allSaid("marked"), kStartWithin)) {
        std::fprintf(stderr, "a person did not start counting\n");
        return call;
    }
    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    runUntil([] { return false; }, span);
    const qint64 until = QDateTime::currentMSecsSinceEpoch();
    std::array<std::optional<QJsonObject>, 2> reports;
    for (int i = 0; i < 2; ++i) {
        people[i].send("report");
    }
    for (int i = 0; i < 2; ++i) {
        reports[i] = people[i].report(kStartWithin);
    }
    for (int i = 0; i < 2; ++i) {
        Direction &direction = call.directions[i];
        if (!reports[i] || !reports[1 - i]) {
            std::fprintf(stderr, "a person's report could not be read\n");
            return call;
        }
        readReport(direction, *reports[i], captures[1 - i]);
        direction.sentMissingMs
            = missingMs(sentBefore[1 - i], sentSteps(server, room, QString::fromLatin1(kNames[1 - i])));
        direction.played = silenceOf(recordings[i]->finish(), recordings[i]->firstSampleAt());
        direction.arrivalGaps = arrivalGaps(server, room, QString::fromLatin1(kNames[1 - i]), from, until);
    }
    call.load = loadAverage();
    call.started = true;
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
    std::array<std::vector<Gap>, 2> arrivals;
    for (int i = 0; i < 2; ++i) {
        played[i] = silenceOf(recordings[i]->finish(), recordings[i]->firstSampleAt());
        sentAfter[i] = sentSteps(server, room, QString::fromLatin1(kNames[i]));
        arrivals[i] = arrivalGaps(server, room, QString::fromLatin1(kNames[1 - i]), from, until);
    }
    call.load = loadAverage();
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
        direction.arrivalGaps = arrivals[i];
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

QString gapList(const std::vector<Gap> &gaps)
{
    QStringList listed;
    for (const Gap &gap : gaps) {
        listed << QStringLiteral("%1 +%2")
                      .arg(QDateTime::fromMSecsSinceEpoch(gap.at).toString(u"HH:mm:ss.zzz"))
                      .arg(gap.ms);
    }
    return listed.isEmpty() ? QStringLiteral("none") : listed.join(QStringLiteral(", "));
}

bool held(const Call &call)
{
    return call.started && std::all_of(call.directions.cbegin(), call.directions.cend(), [](const Direction &d) {
               return d.played.silentShare <= kMostSilentShare && d.played.longestGapMs <= kLongestGapMs;
           });
}

// One call as it ends, so that a long series can be read while it runs:
// where each direction's sound went missing, and when each silence a
// listener hears began, beside the sender's waits at the double.
void printCall(const QString &client, const QString &condition, int number, const Call &call)
{
    if (!call.started) {
        std::printf("%-10s %-7s call %2d never started\n", qPrintable(client), qPrintable(condition), number);
        std::fflush(stdout);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        const Direction &d = call.directions[i];
        const QString captured = d.captured ? QStringLiteral("%1 % silent, longest %2 ms")
                                                  .arg(d.captured->silentShare * 100, 6, 'f', 2)
                                                  .arg(d.captured->longestGapMs, 4)
                                            : QStringLiteral("-");
        std::printf(
            "%-10s %-7s call %2d to %-5s (load %s) | captured %s | sent missing %4lld ms | concealed %5lld "
            "ms | late %5s ms, dry %5s ms, continued %5s ms | played %6.2f %% silent, longest %4lld ms (level %.3f)\n",
            qPrintable(client), qPrintable(condition), number, kNames[i], qPrintable(call.load), qPrintable(captured),
            static_cast<long long>(d.sentMissingMs), static_cast<long long>(d.concealedMs),
            qPrintable(msOrNone(d.lateMs)), qPrintable(msOrNone(d.dryMs)), qPrintable(msOrNone(d.continuedMs)),
            d.played.silentShare * 100, static_cast<long long>(d.played.longestGapMs), d.played.level);
        if (!d.played.gaps.empty() || !d.arrivalGaps.empty()) {
            std::printf("%-10s %-7s call %2d to %-5s   silences heard: %s; the sender's waits at the double: %s\n",
                        qPrintable(client), qPrintable(condition), number, kNames[i],
                        qPrintable(gapList(d.played.gaps)), qPrintable(gapList(d.arrivalGaps)));
        }
    }
    std::printf("%-10s %-7s call %2d %s\n", qPrintable(client), qPrintable(condition), number,
                held(call) ? "held" : "did not hold");
    std::fflush(stdout);
}

void summarise(const QString &client, const QString &condition, const std::vector<Call> &calls)
{
    std::vector<double> played;
    std::vector<double> gaps;
    const auto failed = std::count_if(calls.cbegin(), calls.cend(), [](const Call &call) { return !call.started; });
    const auto heldCalls = std::count_if(calls.cbegin(), calls.cend(), held);
    for (const Call &call : calls) {
        for (const Direction &d : call.directions) {
            if (call.started) {
                played.push_back(d.played.silentShare * 100);
                gaps.push_back(double(d.played.longestGapMs));
            }
        }
    }
    std::printf("%-10s %-7s summary: %d calls, %d never started, %d held (both loudspeakers <= %.0f %% silent, no "
                "gap over %lld ms); played silent windows median %.2f %%, worst %.2f %%; longest gap median %.0f "
                "ms, worst %.0f ms\n",
                qPrintable(client), qPrintable(condition), int(calls.size()), int(failed), int(heldCalls),
                kMostSilentShare * 100, static_cast<long long>(kLongestGapMs), median(played),
                played.empty() ? 0.0 : *std::max_element(played.cbegin(), played.cend()), median(gaps),
                gaps.empty() ? 0.0 : *std::max_element(gaps.cbegin(), gaps.cend()));
    std::fflush(stdout);
}

// A server on a computer of its own is never held up by its clients' load.
// Sharing theirs, the double's one busy thread waited over a tenth of a
// second for a core behind the busy loops, and every direction of every
// call went silent at once, the SDK's as Plendix's. It runs real-time at the
// lowest priority: ahead of the load, behind each client's sound threads.
// The double and every thread it makes take this thread's scheduling.
bool startAheadOfTheLoad(MediaServerDouble &server, const QStringList &arguments)
{
    sched_param realtime {};
    realtime.sched_priority = sched_get_priority_min(SCHED_RR);
    const bool raised = pthread_setschedparam(pthread_self(), SCHED_RR, &realtime) == 0;
    if (!raised) {
        std::fprintf(stderr, "the media server double runs as an ordinary program: real-time was refused\n");
    }
    const bool started = server.start(arguments);
    const sched_param ordinary {};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
    return started;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--person") == 0) {
        return runSoundPerson(argc, argv);
    }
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
    const QCommandLineOption serverOrdinary(
        QStringLiteral("server-ordinary"),
        QStringLiteral("Runs the media server double as an ordinary program, sharing the cores with the load, "
                       "instead of ahead of it."));
    parser.addOptions({runs, seconds, conditions, clients, serverOrdinary});
    parser.process(app);
    if (!PrivateSoundServer::isInstalled()) {
        std::fprintf(stderr, "needs PulseAudio (pulseaudio, pactl, parec)\n");
        return 1;
    }
    MediaServerDouble server;
    // The double outlives every call of the run, however many and long: left
    // to the tests' ten minutes it went away in the middle of a call.
    const QStringList serverArguments {QStringLiteral("--lifetime"), QString::number(24 * 3600)};
    const bool started
        = parser.isSet(serverOrdinary) ? server.start(serverArguments) : startAheadOfTheLoad(server, serverArguments);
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
                printCall(QStringLiteral("plendix"), condition, run + 1, plendixCalls.back());
            }
            if (browsers) {
                browserCalls.push_back(runBrowserCall(server, span));
                printCall(QStringLiteral("livekit-js"), condition, run + 1, browserCalls.back());
            }
        }
        if (plendix) {
            summarise(QStringLiteral("plendix"), condition, plendixCalls);
        }
        if (browsers) {
            summarise(QStringLiteral("livekit-js"), condition, browserCalls);
        }
    }
    return 0;
}
