/*
 * Runs one person of a call in a process of its own, steered by lines on standard input and
 * answered by lines on standard output. The child joins from a first JSON line, says "hearing"
 * once sound plays, then on "mark" notes the sound counters and starts keeping microphone sound.
 * On "report" it writes that sound to a file and prints how far the counters moved. The parent's
 * class starts the child, sends those commands in that order and picks the answers out of its
 * output.
 */
#include "SoundPerson.h"

#include <gst/gst.h>
#include <poll.h>
#include <unistd.h>

#include "CallParty.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr auto kStartWithin = 30s;
constexpr auto kCommandWithin = 5min;
// Below this root mean square (full scale 1) the playout is silent.
constexpr double kAudible = 0.005;

// What the microphone delivered while it is listened to.
class CapturedSound
{
public:
    // Sound that comes while nobody listens is dropped. The lock lets this run on another thread
    // than listen and pcm.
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

// Standard input's lines, read while the event loop runs on.
class InputLines
{
public:
    // The next line, or none once the input closed or the patience ran out.
    std::optional<QByteArray> next(std::chrono::milliseconds patience)
    {
        // Lines already held are served before more is read, so "mark\nreport\n" arriving at once
        // gives "mark" now and "report" on the next call. Text without a line end is not returned,
        // even once the input closed.
        runUntil([this] { return m_closed || m_pending.contains('\n') || readSome(); }, patience);
        const qsizetype end = m_pending.indexOf('\n');
        if (end < 0) {
            return std::nullopt;
        }
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        return line;
    }

private:
    // Whether a line or the end came.
    bool readSome()
    {
        pollfd input {STDIN_FILENO, POLLIN, 0};
        // A zero timeout keeps the event loop from blocking here; read is called only once there
        // is data or the end to fetch.
        if (::poll(&input, 1, 0) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            m_closed = true;
            return true;
        }
        m_pending.append(chunk, count);
        return m_pending.contains('\n');
    }

    QByteArray m_pending;
    bool m_closed = false;
};

void say(const QByteArray &line)
{
    std::fprintf(stdout, "%s\n", line.constData());
    // Standard output to a pipe is buffered in blocks, so without the flush the parent would wait
    // for a line still held here.
    std::fflush(stdout);
}

// Takes one line, whatever it says: another command is used up and gives false, as do a closed
// input and a timeout.
bool waitFor(InputLines &input, const QByteArray &command)
{
    const std::optional<QByteArray> line = input.next(kCommandWithin);
    return line && *line == command;
}

qint64 msOf(quint64 samples)
{
    // Multiplying first keeps parts of a second; the division rounds down to whole milliseconds.
    return qint64(samples) * 1000 / LocalMedia::kSampleRate;
}

} // namespace

int runSoundPerson(int argc, char **argv)
{
    gst_init(&argc, &argv);
    QCoreApplication app(argc, argv);
    InputLines input;
    const std::optional<QByteArray> first = input.next(kCommandWithin);
    const QJsonObject joining = first ? QJsonDocument::fromJson(*first).object() : QJsonObject();
    // A missing or malformed line leaves an empty object, so this test covers it too.
    if (joining.value("url").toString().isEmpty() || joining.value("token").toString().isEmpty()) {
        std::fprintf(stderr, "sound person: the first line names no url and token\n");
        return 2;
    }
    CallParty party(joining.value("speaker").toString(), 440, joining.value("microphone").toString());
    CapturedSound captured;
    party.media().addMicrophoneConsumer([&captured](const QByteArray &pcm) { captured.add(pcm); });
    // The lambda captures nothing and takes the strings by value, so they live in the coroutine's
    // frame while it is suspended. A failed join is only logged; the wait below then runs out.
    [](CallParty &party, QString url, QString token) -> QCoro::Task<> {
        try {
            co_await party.join(url, token, QSize(640, 360));
        } catch (const std::exception &error) {
            std::fprintf(stderr, "sound person: joining failed: %s\n", error.what());
        }
    }(party, joining.value("url").toString(), joining.value("token").toString());
    const auto hearing
        = [&party] { return party.room().receivedSound().samples > 0 && party.media().playoutLevel() > kAudible; };
    if (!runUntil(hearing, kStartWithin)) {
        std::fprintf(stderr, "sound person: the other person was never heard\n");
        return 1;
    }
    say("hearing");

    if (!waitFor(input, "mark")) {
        return 1;
    }
    // The counters run on from joining, so only differences count: 9600 concealed samples here and
    // 14400 at the report make 4800. They are read before "marked" is said, so that what the
    // parent does next falls inside the span.
    const LiveKitMediaRoom::ReceivedSound before = party.room().receivedSound();
    const LocalMedia::PlayoutShortfall lateBefore = party.media().playoutShortfall();
    captured.listen(true);
    say("marked");

    if (!waitFor(input, "report")) {
        return 1;
    }
    captured.listen(false);
    const LiveKitMediaRoom::ReceivedSound after = party.room().receivedSound();
    const LocalMedia::PlayoutShortfall lateAfter = party.media().playoutShortfall();
    QFile capture(joining.value("capture").toString());
    if (!capture.open(QIODevice::WriteOnly) || capture.write(captured.pcm()) < 0) {
        std::fprintf(stderr, "sound person: what the microphone captured could not be written\n");
    }
    capture.close();
    const QJsonObject report {
        {"concealedMs", msOf(after.concealedSamples - before.concealedSamples)},
        {"lateMs", msOf(lateAfter.lateSamples - lateBefore.lateSamples)},
        {"dryMs", msOf(lateAfter.gapSamples - lateBefore.gapSamples)},
        {"continuedMs", msOf(lateAfter.continuedSamples - lateBefore.continuedSamples)},
    };
    // Compact JSON has no line breaks, and the parent reads the report as a single line.
    say(QJsonDocument(report).toJson(QJsonDocument::Compact));
    return 0;
}

SoundPersonProcess::~SoundPersonProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

// True means that the process runs and was sent its first line, not that it joined.
bool SoundPersonProcess::start(const QJsonObject &joining)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--person")});
    if (!m_process.waitForStarted()) {
        return false;
    }
    send(QJsonDocument(joining).toJson(QJsonDocument::Compact));
    return true;
}

void SoundPersonProcess::send(const QByteArray &command)
{
    m_process.write(command + '\n');
}

// Lines read are kept, so a word once said stays found. This also takes a report line, which
// report() could then no longer find.
bool SoundPersonProcess::hasSaid(const QByteArray &word)
{
    while (m_process.canReadLine()) {
        m_said.append(m_process.readLine().trimmed());
    }
    return m_said.contains(word);
}

std::optional<QJsonObject> SoundPersonProcess::report(std::chrono::milliseconds patience)
{
    std::optional<QJsonObject> found;
    runUntil(
        [&] {
            // Plain words before the report are skipped and lost to hasSaid. Output is read before
            // the state is looked at, so a report from a child that has just exited still counts.
            while (!found && m_process.canReadLine()) {
                const QJsonDocument line = QJsonDocument::fromJson(m_process.readLine());
                if (line.isObject()) {
                    found = line.object();
                }
            }
            return found.has_value() || m_process.state() == QProcess::NotRunning;
        },
        patience);
    return found;
}
