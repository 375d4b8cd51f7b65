/*
 * Runs one benchmarked call of several client programs through a media server double and turns
 * what they used and received into figures that can be saved as JSON and read back. The programs
 * are steered by text lines on their standard input and answer on their standard output, Plendix
 * people as one process each and the SDK people together behind one Node script. Control goes
 * strictly forward: start the double, start the people, wait until they all play, warm up, mark,
 * wait out the measured span, read the counters, then ask for pictures and reports. Rates come
 * from the difference between a reading at the mark and one at the end, so both must be read for
 * the same process and identity.
 */
#include "TeamCall.h"

#include "BubbleFieldWindow.h"
#include "CoreSplit.h"
#include "ProcessUsage.h"
#include "shell/MainWindowController.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Starting a browser or joining has taken minutes on a machine busy with
// other work; on a quiet one it takes seconds.
constexpr auto kStartPatience = 5min;
// For answers from programs that are already running, such as "marked", "pictured" and the
// reports, which need no start-up time.
constexpr auto kAnswerPatience = 1min;
// Each Plendix person's microphone sends a tone of its own, so that no echo
// canceller takes another's tone for the echo of its own.
constexpr int kLowestTone = 330;
// The count it is multiplied by starts at 1, so the first Plendix person's tone is 330 + 55 = 385
// and the second's 440.
constexpr int kToneStep = 55;

// A program spoken to line by line on its standard input and output.
class LineProgram
{
public:
    explicit LineProgram(QString name)
        : m_name(std::move(name))
    {
    }

    // May block while the program ends, so dropping a LineProgram also ends its process.
    ~LineProgram() { finish(); }
    LineProgram(const LineProgram &) = delete;
    LineProgram &operator=(const LineProgram &) = delete;

    const QString &name() const { return m_name; }
    // QProcess gives 0 while nothing runs, so ask for it only after start() succeeded.
    pid_t pid() const { return pid_t(m_process.processId()); }

    // Environment and error file must be set before the process starts to have an effect. Standard
    // output stays a pipe, which has() and take() read; only standard error goes to the log.
    bool start(const QString &program, const QStringList &arguments, const QString &errorLog,
               const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setStandardErrorFile(errorLog);
        m_process.start(program, arguments);
        if (!m_process.waitForStarted()) {
            std::fprintf(stderr, "%s did not start: %s\n", qPrintable(m_name), qPrintable(m_process.errorString()));
            return false;
        }
        return true;
    }

    // The newline ends the command, so the line itself must hold none; JSON goes through here in
    // its compact form for that reason. QProcess buffers the write, so this returns without
    // waiting for the program to read it.
    void send(const QByteArray &line) { m_process.write(line + '\n'); }

    // Whether a line starting with `prefix` has come, without waiting.
    bool has(const QByteArray &prefix)
    {
        // The lines stay in the list, so the same question can be asked again and again until a
        // take() removes them.
        readAvailable();
        return std::any_of(m_lines.cbegin(), m_lines.cend(),
                           [&prefix](const QByteArray &line) { return line.startsWith(prefix); });
    }

    // The first line starting with `prefix`, waiting for it at most
    // `patience`; the lines before it are dropped. Nothing when the program
    // ended or the time ran out first.
    std::optional<QByteArray> take(const QByteArray &prefix, std::chrono::milliseconds patience)
    {
        // The program's end also stops the waiting, so a crash does not cost the whole patience.
        // has() comes first, so that a line said just before the end is still found.
        runUntil([&] { return has(prefix) || m_process.state() == QProcess::NotRunning; }, patience);
        // has() guarantees a match somewhere in the list, so takeFirst() never meets an empty one.
        // With "playing" and "marked" waiting, take("marked") drops "playing" and returns
        // "marked"; has("playing") is false from then on.
        while (has(prefix)) {
            const QByteArray line = m_lines.takeFirst();
            if (line.startsWith(prefix)) {
                return line;
            }
        }
        std::fprintf(stderr, "%s said no \"%s\"\n", qPrintable(m_name), prefix.constData());
        return std::nullopt;
    }

    // Closes its input and waits a while for it to end, then ends it.
    void finish()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        // The program sees the end of its input once what was already sent has been written, which
        // gives it the chance to end by itself.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30'000)) {
            // Only after 30 seconds without an end. The second wait lets QProcess collect the
            // killed process before it is destroyed.
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    void readAvailable()
    {
        // Takes complete lines only; a half-written one stays in the process's buffer until its
        // newline comes. Trimming removes that newline, so prefixes and JSON are compared and
        // parsed without it.
        while (m_process.canReadLine()) {
            m_lines.append(m_process.readLine().trimmed());
        }
    }

    QString m_name;
    QProcess m_process;
    QList<QByteArray> m_lines;
};

// One member of the call, kept in the plan's order. The two values at the mark are subtracted from
// later readings; pid is 0 until the person's program runs, and an SDK person gets it only from
// the browsers' "open" line.
struct Person
{
    QString identity;
    TeamClient client;
    pid_t pid = 0;
    double cpuAtMark = 0;
    qint64 bytesAtMark = 0;
    QJsonObject report; // what it received since the mark
};

// RTP bytes the double has sent each person so far, by identity.
QHash<QString, qint64> bytesSent(MediaServerDouble &server)
{
    QHash<QString, qint64> sent;
    // Asks the double anew each time. The counters run from the start of the call, so a caller
    // wanting a span needs two readings.
    for (const QJsonValue room : server.query(QStringLiteral("/state")).value("rooms").toArray()) {
        for (const QJsonValue participant : room.toObject().value("participants").toArray()) {
            qint64 bytes = 0;
            const QJsonObject byTrack = participant.toObject().value("sent_bytes").toObject();
            for (auto track = byTrack.begin(); track != byTrack.end(); ++track) {
                // Read as a double because QJsonValue::toInt() falls back to 0 for a number beyond
                // 32 bits, such as 3000000000 bytes.
                bytes += qint64(track.value().toDouble());
            }
            sent.insert(participant.toObject().value("identity").toString(), bytes);
        }
    }
    return sent;
}

// The first three fields of the line, the averages over 1, 5 and 15 minutes: "0.52 0.40 0.31 2/345
// 6789" gives "0.52 0.40 0.31". Empty where the file cannot be opened.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// The call's name as part of a file's name.
QString fileNameOf(QString name)
{
    // Changes its own copy, one dash for each character that is no letter or digit: "1 Plendix + 3
    // SDK" becomes "1-Plendix---3-SDK".
    for (QChar &character : name) {
        if (!character.isLetterOrNumber()) {
            character = u'-';
        }
    }
    return name;
}

// Each place becomes [left, top, width] in whole pixels, so one at 10.4, 20.6 and 96 wide is
// written [10,21,96]. The height is not passed on.
QByteArray bubblesJson(const QList<QRectF> &places)
{
    QJsonArray bubbles;
    for (const QRectF &place : places) {
        bubbles.append(QJsonArray {qRound(place.left()), qRound(place.top()), qRound(place.width())});
    }
    return QJsonDocument(bubbles).toJson(QJsonDocument::Compact);
}

// The size most of a camera's frames had.
QSize commonestSize(const QJsonObject &sizes)
{
    // The keys are sizes such as "640x360" and the values frame counts: with 40 frames of 320x180
    // and 860 of 640x360, the latter wins. On a tie the size met first stays, and without frames
    // the result is an invalid QSize, which counts as empty.
    QSize commonest;
    int most = 0;
    for (auto size = sizes.begin(); size != sizes.end(); ++size) {
        if (size.value().toInt() > most) {
            const QStringList sides = size.key().split(u'x');
            commonest = QSize(sides.value(0).toInt(), sides.value(1).toInt());
            most = size.value().toInt();
        }
    }
    return commonest;
}

// Divides by the span the person itself reports, as its frames were counted over that one: 900
// frames in 30 seconds give 30 fps. A span of 0 gives 0 fps instead of a division by zero. A
// sender missing from the report still gets an entry, with 0 fps and an empty size.
QList<ReceivedCamera> receivedBy(const Person &person, const QList<Person> &everyone)
{
    const QJsonObject senders = person.report.value("senders").toObject();
    const double seconds = person.report.value("seconds").toDouble();
    QList<ReceivedCamera> received;
    for (const Person &other : everyone) {
        if (other.identity == person.identity) {
            continue;
        }
        const QJsonObject counted = senders.value(other.identity).toObject();
        received.append({other.identity, seconds > 0 ? counted.value("frames").toDouble() / seconds : 0,
                         commonestSize(counted.value("sizes").toObject())});
    }
    return received;
}

// Holds everything one call needs, for a single run(). Destroying it ends the call's programs,
// which is also how run() cleans up when it returns early.
class TeamCallRun
{
public:
    // The bubble places depend only on the number of people; they are worked out once, so that the
    // browsers' layout and the reported bubble side agree.
    TeamCallRun(const TeamCallPlan &plan, const TeamCallSetup &setup)
        : m_plan(plan)
        , m_setup(setup)
        , m_places(BubbleFieldWindow::places(int(plan.people.size())))
    {
    }

    std::optional<TeamCallResult> run()
    {
        if (!m_server.start()) {
            std::fprintf(stderr, "the media server double did not start\n");
            return std::nullopt;
        }
        // Done before anyone joins, so that the double carries the call on its own cores from the
        // start.
        pinProcess(pid_t(m_server.processId()), m_setup.doubleCores);
        // What this process starts runs on the people's cores; it then goes
        // to the double's, so that its own looking on competes with neither.
        pinThisThread(m_setup.peopleCores);
        // A child process inherits the cores of the thread that starts it, so the pinning must
        // surround this call.
        const bool started = startPeople();
        pinThisThread(m_setup.doubleCores);
        if (!started || !join()) {
            return std::nullopt;
        }
        // The condition never holds, so this lasts the whole warm-up while the event loop keeps
        // running.
        runUntil([] { return false; }, m_setup.warmUp);
        mark();
        QElapsedTimer wall;
        wall.start();
        runUntil([] { return false; }, m_setup.measured);
        // Uses the time that really passed, not the planned span, since the wait can overrun:
        // 30012 ms make 30.012 seconds.
        return measure(double(wall.elapsed()) / 1000.0);
    }

private:
    // Starts Plendix people one by one and gathers the SDK people to start them together
    // afterwards. Identities are numbered per client, so a plan of plendix, sdk, sdk gives
    // plendix-1, sdk-1 and sdk-2.
    bool startPeople()
    {
        int plendixCount = 0;
        QStringList sdkIdentities;
        for (const TeamClient client : m_plan.people) {
            const QString identity = client == TeamClient::plendix
                ? QStringLiteral("plendix-%1").arg(++plendixCount)
                : QStringLiteral("sdk-%1").arg(sdkIdentities.size() + 1);
            m_people.append({.identity = identity, .client = client, .report = {}});
            if (client == TeamClient::sdk) {
                sdkIdentities.append(identity);
                continue;
            }
            auto program = std::make_unique<LineProgram>(identity);
            // This same executable again; main() looks for --person as its first argument and then
            // runs a person instead of the benchmark.
            if (!program->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--person")}, logFor(identity),
                                QProcessEnvironment::systemEnvironment())) {
                return false;
            }
            const QJsonObject joining {{"url", m_server.url().toString()},
                                       {"token", tokenFor(identity)},
                                       {"people", int(m_plan.people.size())},
                                       {"tone", kLowestTone + kToneStep * plendixCount}};
            program->send(QJsonDocument(joining).toJson(QJsonDocument::Compact));
            // Must come before the move in the next statement, which leaves program empty. The
            // last entry of m_people is the one appended in this round.
            m_people.back().pid = program->pid();
            m_plendix.emplace(identity, std::move(program));
        }
        // Without SDK people no browser starts and m_browsers stays null, which the later steps
        // test for.
        return sdkIdentities.isEmpty() || startBrowsers(sdkIdentities);
    }

    bool startBrowsers(const QStringList &identities)
    {
        const QString folder = QStringLiteral(PLENDIX_BROWSER_CALL_DIR);
        const QSize window = MainWindowController::kInitialSize;
        m_browsers = std::make_unique<LineProgram>(QStringLiteral("the browsers"));
        if (!m_browsers->start(
                QStringLiteral("node"),
                {folder + QStringLiteral("/run-team.mjs"), QStringLiteral("--url"), m_server.url().toString(),
                 QStringLiteral("--control"), m_server.controlUrl().toString(), QStringLiteral("--tone"),
                 folder + QStringLiteral("/tone.wav"), QStringLiteral("--identities"), identities.join(u','),
                 QStringLiteral("--people"), QString::number(m_plan.people.size()), QStringLiteral("--bubbles"),
                 QString::fromLatin1(bubblesJson(m_places)), QStringLiteral("--width"), QString::number(window.width()),
                 QStringLiteral("--height"), QString::number(window.height()), QStringLiteral("--chromium"),
                 m_setup.chromium},
                logFor(QStringLiteral("browsers")), m_server.helperEnvironment())) {
            return false;
        }
        // Waiting here means "join" is sent only to browsers that are open. The line is "open "
        // and a JSON object of process ids by identity, like open {"sdk-1":4242}; mid(5) cuts off
        // the word and its space.
        const std::optional<QByteArray> open = m_browsers->take("open ", kStartPatience);
        if (!open) {
            return false;
        }
        const QJsonObject pids = QJsonDocument::fromJson(open->mid(5)).object();
        for (Person &person : m_people) {
            if (person.client == TeamClient::sdk) {
                person.pid = pid_t(pids.value(person.identity).toInt());
            }
        }
        return true;
    }

    // Only the browsers need the word: Plendix people got their joining details when they were
    // started.
    bool join()
    {
        if (m_browsers) {
            m_browsers->send("join");
        }
        // Asks all programs in each round, so one patience covers the whole call instead of one
        // per person.
        const bool playing = runUntil(
            [this] {
                // True for an empty map, so a call of SDK people alone waits for the browsers
                // only.
                const bool plendixPlaying = std::all_of(m_plendix.cbegin(), m_plendix.cend(), [](const auto &person) {
                    return person.second->has("playing");
                });
                return plendixPlaying && (!m_browsers || m_browsers->has("playing"));
            },
            kStartPatience);
        if (!playing) {
            std::fprintf(stderr, "%s of %d: not everyone received every camera in time (logs in %s)\n",
                         qPrintable(m_plan.name), int(m_plan.people.size()), qPrintable(m_setup.logs));
        }
        return playing;
    }

    // Takes the starting values of the measured span and has the programs start their own counts.
    // measure() reads the same counters again, so a new figure needs a line in both.
    void mark()
    {
        const QHash<QString, qint64> sent = bytesSent(m_server);
        for (Person &person : m_people) {
            person.cpuAtMark = ProcessUsage::cpuSeconds(person.pid);
            person.bytesAtMark = sent.value(person.identity);
        }
        m_doubleCpuAtMark = ProcessUsage::cpuSeconds(pid_t(m_server.processId()));
        for (const auto &[identity, person] : m_plendix) {
            person->send("mark");
        }
        if (m_browsers) {
            m_browsers->send("mark");
            // Holds the run until the browsers have answered, so that the span's clock starts
            // after their marking.
            m_browsers->take("marked", kAnswerPatience);
        }
    }

    // Reads the double's byte counts, the CPU times and the memory first; pictures and reports
    // cost the programs work that must not count towards the span.
    std::optional<TeamCallResult> measure(double seconds)
    {
        TeamCallResult result {.name = m_plan.name,
                               .people = int(m_plan.people.size()),
                               .bubbleSide = m_places.isEmpty() ? 0 : qRound(m_places.front().width()),
                               .cores = int(m_setup.peopleCores.size()),
                               .doubleSharesCores = m_setup.doubleCores == m_setup.peopleCores,
                               .seconds = seconds,
                               .load = loadAverage(),
                               .persons = {}};
        const QHash<QString, qint64> sent = bytesSent(m_server);
        // CPU seconds per second of the span: 45 CPU seconds used over 30 seconds are 1.5 cores.
        result.doubleCores = (ProcessUsage::cpuSeconds(pid_t(m_server.processId())) - m_doubleCpuAtMark) / seconds;
        // For the downlink, 7500000 bytes over 30 seconds are 60000 kilobits, so 2000 per second.
        for (const Person &person : m_people) {
            result.persons.append(
                {.identity = person.identity,
                 .client = person.client,
                 .cores = (ProcessUsage::cpuSeconds(person.pid) - person.cpuAtMark) / seconds,
                 .memoryMebibytes = ProcessUsage::memoryMebibytes(person.pid),
                 .downlinkKilobits = double(sent.value(person.identity) - person.bytesAtMark) * 8 / 1000 / seconds,
                 .received = {}});
        }
        // Before the reports, because collecting them tells everyone to stop.
        savePictures();
        if (!collectReports()) {
            return std::nullopt;
        }
        // What was received can only be filled in now that the reports are there. The search
        // always finds its person, since result.persons was built from m_people.
        for (TeamPersonResult &person : result.persons) {
            const auto of = std::find_if(m_people.cbegin(), m_people.cend(),
                                         [&person](const Person &each) { return each.identity == person.identity; });
            person.received = receivedBy(*of, m_people);
        }
        return result;
    }

    void savePictures()
    {
        if (m_setup.pictures.isEmpty()) {
            return;
        }
        // Number of people and call name keep the calls of one run apart:
        // "4-1-Plendix---3-SDK-plendix-1.png". The browsers get the prefix alone, one command for
        // all SDK people.
        const QString prefix
            = QStringLiteral("%1/%2-%3-").arg(m_setup.pictures).arg(m_plan.people.size()).arg(fileNameOf(m_plan.name));
        for (const auto &[identity, person] : m_plendix) {
            person->send("picture " + (prefix + identity + QStringLiteral(".png")).toUtf8());
        }
        if (m_browsers) {
            m_browsers->send("picture " + prefix.toUtf8());
            m_browsers->take("pictured", kAnswerPatience);
        }
    }

    // Tells everyone to stop before waiting for any report, so that no program's span grows by the
    // time another takes to answer. One missing report fails the whole call.
    bool collectReports()
    {
        for (const auto &[identity, person] : m_plendix) {
            person->send("stop");
        }
        if (m_browsers) {
            m_browsers->send("stop");
        }
        QHash<QString, QJsonObject> reports;
        for (const auto &[identity, person] : m_plendix) {
            // A report is the first line that starts with a brace; take() drops whatever status
            // lines came before it.
            if (const std::optional<QByteArray> line = person->take("{", kAnswerPatience)) {
                reports.insert(identity, QJsonDocument::fromJson(*line).object());
            }
        }
        if (m_browsers) {
            if (const std::optional<QByteArray> line = m_browsers->take("{", kAnswerPatience)) {
                // One object for all SDK people, keyed by identity, where a Plendix person's line
                // is its report itself.
                const QJsonObject byIdentity = QJsonDocument::fromJson(*line).object();
                for (auto report = byIdentity.begin(); report != byIdentity.end(); ++report) {
                    reports.insert(report.key(), report.value().toObject());
                }
            }
        }
        for (Person &person : m_people) {
            if (!reports.contains(person.identity)) {
                std::fprintf(stderr, "%s gave no report\n", qPrintable(person.identity));
                return false;
            }
            person.report = reports.value(person.identity);
        }
        return true;
    }

    // Everyone gets a token for the same room, which is what puts them in one call. An answer
    // without a token gives an empty string.
    QString tokenFor(const QString &identity)
    {
        return m_server.control(QStringLiteral("/token"), {{"identity", identity}, {"room", "office"}})
            .value("token")
            .toString();
    }

    // Like "4-all-SDK-browsers.log". The last two values go into one arg() call, so a percent sign
    // in one is not taken for the other's place.
    QString logFor(const QString &program) const
    {
        return QStringLiteral("%1/%2-%3-%4.log")
            .arg(m_setup.logs)
            .arg(m_plan.people.size())
            .arg(fileNameOf(m_plan.name), program);
    }

    // Plan and setup are held by reference and must outlive the run.
    const TeamCallPlan &m_plan;
    const TeamCallSetup &m_setup;
    const QList<QRectF> m_places;
    // Declared before the programs, so it is destroyed after them: they end while their server is
    // still there.
    MediaServerDouble m_server;
    QList<Person> m_people;
    // Pointers, because a LineProgram can be neither copied nor moved.
    std::map<QString, std::unique_ptr<LineProgram>> m_plendix; // by identity
    std::unique_ptr<LineProgram> m_browsers;
    double m_doubleCpuAtMark = 0;
};

// An invalid QSize is written as -1 by -1 and reads back as the same empty size.
QJsonObject sizeJson(QSize size)
{
    return {{"width", size.width()}, {"height", size.height()}};
}

} // namespace

QString nameOf(TeamClient client)
{
    return client == TeamClient::plendix ? QStringLiteral("Plendix") : QStringLiteral("LiveKit JS SDK");
}

// The run is a temporary, so its programs have been ended by the time this returns and the next
// call does not compete with them.
std::optional<TeamCallResult> runTeamCall(const TeamCallPlan &plan, const TeamCallSetup &setup)
{
    return TeamCallRun(plan, setup).run();
}

// The keys must match those fromJson() reads. They are also the format of the recorded file, where
// a renamed key would make older lines load as 0 or empty.
QJsonObject TeamCallResult::toJson() const
{
    QJsonArray savedPersons;
    for (const TeamPersonResult &person : persons) {
        QJsonArray savedReceived;
        for (const ReceivedCamera &camera : person.received) {
            savedReceived.append(QJsonObject {
                {"sender", camera.sender}, {"fps", camera.framesPerSecond}, {"size", sizeJson(camera.size)}});
        }
        savedPersons.append(QJsonObject {{"identity", person.identity},
                                         {"client", person.client == TeamClient::plendix ? "plendix" : "sdk"},
                                         {"cores", person.cores},
                                         {"memory_mib", person.memoryMebibytes},
                                         {"downlink_kbps", person.downlinkKilobits},
                                         {"received", savedReceived}});
    }
    return {{"name", name},
            {"people", people},
            {"bubble_side", bubbleSide},
            {"cores", cores},
            {"double_shares_cores", doubleSharesCores},
            {"double_cores", doubleCores},
            {"seconds", seconds},
            {"load", load},
            {"persons", savedPersons}};
}

// Missing keys do not fail: numbers become 0, texts and lists empty.
TeamCallResult TeamCallResult::fromJson(const QJsonObject &saved)
{
    TeamCallResult result {.name = saved.value("name").toString(),
                           .people = saved.value("people").toInt(),
                           .bubbleSide = saved.value("bubble_side").toInt(),
                           .cores = saved.value("cores").toInt(),
                           .doubleSharesCores = saved.value("double_shares_cores").toBool(),
                           .doubleCores = saved.value("double_cores").toDouble(),
                           .seconds = saved.value("seconds").toDouble(),
                           .load = saved.value("load").toString(),
                           .persons = {}};
    for (const QJsonValue savedPerson : saved.value("persons").toArray()) {
        const QJsonObject person = savedPerson.toObject();
        // A client other than "sdk" loads as Plendix, also when the key is missing.
        TeamPersonResult loaded {
            .identity = person.value("identity").toString(),
            .client = person.value("client").toString() == QLatin1String("sdk") ? TeamClient::sdk : TeamClient::plendix,
            .cores = person.value("cores").toDouble(),
            .memoryMebibytes = person.value("memory_mib").toDouble(),
            .downlinkKilobits = person.value("downlink_kbps").toDouble(),
            .received = {}};
        for (const QJsonValue savedCamera : person.value("received").toArray()) {
            const QJsonObject camera = savedCamera.toObject();
            const QJsonObject size = camera.value("size").toObject();
            loaded.received.append({camera.value("sender").toString(), camera.value("fps").toDouble(),
                                    QSize(size.value("width").toInt(), size.value("height").toInt())});
        }
        result.persons.append(loaded);
    }
    return result;
}
