// Presence at full tilt through the whole client: a workspace of 500 rooms
// and 5,000 people with its rooms grid shown (offscreen, or wherever
// QT_QPA_PLATFORM says), while the fake service, on a thread of its own, sends
// the whole snapshot 200 times a second for 10 s over the loopback WebSocket,
// one person moved in each. Prints the share of a core the GUI thread and the
// presence thread take, and the resident memory, before, during and in the
// 10 s after the stream.
#include "fakeservice/FakeAuthRoutes.h"
#include "fakeservice/FakeDemoOffice.h"
#include "fakeservice/FakePresenceServer.h"
#include "fakeservice/FakeService.h"
#include "shell/AppDelegate.h"
#include "shell/RootViewModel.h"
#include "workspace/BenchHome.h"
#include "workspace/LargeWorkspace.h"
#include "workspace/PresenceController.h"
#include "workspace/PresenceStore.h"
#include "workspace/WorkspaceStore.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using LargeWorkspace::kPeople;

// Sets both the timer's interval, 1000 / 200 = 5 ms, and the number of frames due at a given
// moment, so the two stay in step.
constexpr int kSnapshotsPerSecond = 200;
constexpr int kStreamMilliseconds = 10'000;
constexpr int kAfterMilliseconds = 10'000;
constexpr int kVariants = 16;

// The fake service with the large workspace, served from a thread of its own
// so that the GUI thread's figures are the client's alone.
class ServiceThread
{
public:
    ServiceThread()
    {
        m_thread.setObjectName(QStringLiteral("fake service"));
        // Work queued to the anchor runs on whichever thread the anchor lives in, so it moves
        // before the thread starts and before the first onThread() call.
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
    }
    ~ServiceThread()
    {
        // The service's objects are destroyed on the thread that created them, while its event
        // loop still runs. The timer goes first because its handler sends through m_service, then
        // the routes, which were built on the service, then the service itself. Only after that
        // may the thread quit, and it must have finished before the QThread member is destroyed.
        onThread([this] {
            m_stream.reset();
            m_auth.reset();
            m_service.reset();
        });
        m_thread.quit();
        m_thread.wait();
    }

    // Has to succeed before any other public method is used: the address, the frames and the
    // service behind the stream are all set here. On false the frame list stays empty.
    bool start()
    {
        bool started = false;
        onThread([this, &started] {
            m_service = std::make_unique<FakeService>();
            if (!m_service->start()) {
                return;
            }
            m_auth = std::make_unique<FakeAuthRoutes>(*m_service);
            seedDemoOffice(*m_service, *m_auth);
            FakeWorkspaceState &state = m_service->workspaceState();
            const QString workspaceId = state.workspaceBySlug(QStringLiteral("northwind"))->id;
            // Counting on from the rooms the demo office already has brings the total to kRooms:
            // with 8 seeded rooms this would add numbers 8 to 499.
            for (int number = int(state.roomsOf(workspaceId).size()); number < LargeWorkspace::kRooms; ++number) {
                state.addRoom(workspaceId, QStringLiteral("Project room %1").arg(number),
                              QStringLiteral("project-%1").arg(number), QStringLiteral("u-demo"));
            }
            QStringList roomIds;
            for (const auto &room : state.roomsOf(workspaceId)) {
                roomIds.append(room->id);
            }
            for (int variant = 0; variant < kVariants; ++variant) {
                // The moved person runs from 0 (variant 0) to 15 * 311 = 4665 (variant 15), below
                // kPeople, so every frame really has one person out of place. From one frame to
                // the next the last one moved goes back and another moves. Building the frames
                // here keeps the cost of making JSON out of the stream.
                m_frames.append(snapshotFrame(roomIds, variant * 311));
            }
            m_baseURL = m_service->baseURL();
            started = true;
        });
        return started;
    }

    QUrl baseURL() const { return m_baseURL; }
    // One frame's size stands for all: moving a person only shifts one id of fixed width from one
    // room's array to the next.
    qsizetype frameBytes() const { return m_frames.first().size(); }

    void startStream()
    {
        onThread([this] {
            // A QTimer fires on the thread it was created in, so it is made here and not in the
            // constructor, which runs on the caller's thread.
            m_stream = std::make_unique<QTimer>();
            m_stream->setTimerType(Qt::PreciseTimer);
            m_sent = 0;
            m_clock.start();
            // Paced by the clock, so that a late timer catches up.
            QObject::connect(m_stream.get(), &QTimer::timeout, [this] {
                // Frames that should have gone out by now: 1 after 5 ms, 4 after 23 ms. If the
                // timer was held up from 5 ms to 23 ms, the loop sends the 3 outstanding frames in
                // one go.
                const qint64 due = m_clock.elapsed() * kSnapshotsPerSecond / 1000;
                for (; m_sent < due; ++m_sent) {
                    m_service->presence().sendRaw(m_frames.at(int(m_sent % kVariants)));
                }
            });
            m_stream->start(1000 / kSnapshotsPerSecond);
        });
    }

    // Deleting the timer on its own thread means no send can be under way or follow once this
    // returns. The count covers the latest startStream() only, which sets it back to zero.
    qint64 stopStream()
    {
        qint64 sent = 0;
        onThread([this, &sent] {
            m_stream.reset();
            sent = m_sent;
        });
        return sent;
    }

private:
    void onThread(const std::function<void()> &work)
    {
        // Blocks the caller until the work has run, which is why callers may capture locals by
        // reference and read members afterwards without a lock. Calling it from the service thread
        // itself would deadlock.
        QMetaObject::invokeMethod(&m_anchor, work, Qt::BlockingQueuedConnection);
    }

    // Everyone seated, ten to a room, but `moved` one room further on.
    static QByteArray snapshotFrame(const QStringList &roomIds, int moved)
    {
        QJsonObject people;
        QHash<QString, QJsonArray> occupants;
        for (int person = 0; person < kPeople; ++person) {
            // The last room wraps round to the first. Person 311 normally sits at index 311 and
            // moves to 312; person 4665 goes from 165 to 166. The list of rooms must not be empty.
            const int room = (person % roomIds.size() + (person == moved ? 1 : 0)) % roomIds.size();
            occupants[roomIds.at(room)].append(LargeWorkspace::userId(person));
            people.insert(LargeWorkspace::userId(person),
                          QJsonObject {{QStringLiteral("name"), QStringLiteral("Person %1").arg(person)},
                                       {QStringLiteral("avatarKey"), QStringLiteral("avatars/%1.png").arg(person)}});
        }
        QJsonObject rooms;
        for (auto room = occupants.cbegin(); room != occupants.cend(); ++room) {
            rooms.insert(room.key(), room.value());
        }
        const QJsonObject frame {{QStringLiteral("event"), QStringLiteral("presence")},
                                 {QStringLiteral("data"),
                                  QJsonObject {{QStringLiteral("rooms"), rooms}, {QStringLiteral("people"), people}}}};
        return QJsonDocument(frame).toJson(QJsonDocument::Compact);
    }

    QThread m_thread;
    QObject m_anchor;
    std::unique_ptr<FakeService> m_service;
    std::unique_ptr<FakeAuthRoutes> m_auth;
    std::unique_ptr<QTimer> m_stream;
    QList<QByteArray> m_frames;
    QUrl m_baseURL;
    QElapsedTimer m_clock;
    qint64 m_sent = 0;
};

// The presence thread's name, and the reader thread's of earlier builds.
const QStringList kPresenceThreads {QStringLiteral("presence"), QStringLiteral("presence reader")};

// Processor seconds of this process's threads of those names; of the main
// thread for none.
double threadSeconds(const QStringList &names)
{
    double seconds = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        // A thread can end between the listing and the opening of its files; it is then left out.
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // On Linux the main thread's id equals the process id.
        const bool isMain = task.toLongLong() == getpid();
        // The kernel keeps at most 15 characters of a thread's name, which "presence reader" just
        // fills; a longer name in the list would never match. The file ends in a newline, hence
        // the trimming.
        if (!(names.isEmpty() ? isMain : !isMain && names.contains(QString::fromUtf8(comm.readAll()).trimmed()))) {
            continue;
        }
        // After the name in parentheses: utime and stime are the 12th and 13th fields.
        const QByteArray line = stat.readAll();
        // A thread's name may itself hold spaces or parentheses, so splitting starts two
        // characters past the last closing one, and index 0 is the state letter.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Both values are in clock ticks: at 100 ticks a second, 250 + 50 ticks add 3 s.
        seconds += double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The second field counts resident pages: 25,000 pages of 4096 bytes give 102.4 MB, in units
    // of a million bytes.
    return statm.readAll().split(' ').at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Delivers the calling thread's events between checks, so conditions that depend on signals or the
// network can come true. The condition is tested before the deadline, so one that already holds
// succeeds even with no time left.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 30'000)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Phase
{
    // Shares are fractions of one core, so 0.25 is printed as 25 %.
    double guiCore = 0;
    double presenceCore = 0;
    double peakMegabytes = 0;
    double endMegabytes = 0;
    // From the phase's start until memory was back within 10 % of `before`
    // (and stayed so while sampled); negative when it never was.
    double backWithinTenPercentSeconds = -1;
};

// Lets the event loop run for the phase, sampling memory every 100 ms.
Phase runFor(int milliseconds, double before)
{
    Phase phase;
    const double guiBefore = threadSeconds({});
    const double presenceBefore = threadSeconds(kPresenceThreads);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        // A nested event loop lets the client work as usual while this function waits for its next
        // sample.
        QEventLoop sample;
        QTimer::singleShot(100, &sample, &QEventLoop::quit);
        sample.exec();
        const double megabytes = residentMegabytes();
        phase.peakMegabytes = std::max(phase.peakMegabytes, megabytes);
        // Any sample above the limit discards an earlier return, so the time kept is that of the
        // last one. With 200 MB before, the limit is 220 MB: samples of 215, 230 and 210 MB give
        // the time of the third.
        if (megabytes > before * 1.1) {
            phase.backWithinTenPercentSeconds = -1;
        } else if (phase.backWithinTenPercentSeconds < 0) {
            phase.backWithinTenPercentSeconds = double(clock.elapsed()) / 1000;
        }
    }
    // The last sample can overrun the phase, so the shares are divided by the time that really
    // passed.
    const double seconds = double(clock.elapsed()) / 1000;
    phase.guiCore = (threadSeconds({}) - guiBefore) / seconds;
    phase.presenceCore = (threadSeconds(kPresenceThreads) - presenceBefore) / seconds;
    phase.endMegabytes = residentMegabytes();
    return phase;
}

void printPhase(const char *what, const Phase &phase)
{
    std::printf("%s: GUI thread %.1f %% of a core, presence thread %.1f %%, resident memory peak %.1f MB, at the "
                "end %.1f MB",
                what, phase.guiCore * 100, phase.presenceCore * 100, phase.peakMegabytes, phase.endMegabytes);
    if (phase.backWithinTenPercentSeconds >= 0) {
        std::printf(", within 10 %% of before after %.1f s\n", phase.backWithinTenPercentSeconds);
    } else {
        std::printf(", not back within 10 %% of before\n");
    }
}

int run()
{
    QTemporaryDir home;
    BenchHome::moveHomeTo(home.path());
    ServiceThread service;
    if (!service.start()) {
        std::fprintf(stderr, "the fake service did not start\n");
        return 1;
    }
    QSettings defaults(home.path() + QStringLiteral("/defaults.ini"), QSettings::IniFormat);
    AppDelegate app(AppDelegate::Platform {
        .defaults = &defaults,
        .apiBaseURL = service.baseURL(),
        .secrets = std::make_shared<BenchHome::MemoryKeychain>(),
        .makeMediaEngine = {},
        .callSleep = std::nullopt,
        .notificationBus = QDBusConnection(QStringLiteral("plendix-bench-no-bus")),
    });
    app.applicationDidFinishLaunching();
    app.session().startSignIn(QStringLiteral("demo@plendix.test"), QStringLiteral("demo"));
    PresenceStore *presence = app.presence()->store();
    // All three are needed: the screen can be up before the full list of rooms or the first
    // snapshot has arrived.
    if (!waitUntil([&] {
            return app.rootViewModel()->screen() == QLatin1String("workspace")
                && app.workspaces()->rooms().size() == LargeWorkspace::kRooms && presence->lastSnapshotAt().isValid();
        })) {
        std::fprintf(stderr, "the workspace of %d rooms was never shown\n", LargeWorkspace::kRooms);
        return 1;
    }
    int applied = 0;
    QObject::connect(presence, &PresenceStore::contentChanged, [&applied] { ++applied; });
    // The first crowd drawn, then quiet: the level the stream is held against.
    service.startStream();
    waitUntil([&] { return applied > 0; });
    service.stopStream();
    // Only the memory at the end of these 3 s is used, as the baseline for both later phases.
    const Phase settled = runFor(3000, residentMegabytes());
    const double before = settled.endMegabytes;
    applied = 0;

    service.startStream();
    const Phase during = runFor(kStreamMilliseconds, before);
    const qint64 sent = service.stopStream();
    // Taken before the event loop runs again, so snapshots sent but not yet handled count as
    // applied after the stream.
    const int appliedDuring = applied;
    const Phase after = runFor(kAfterMilliseconds, before);

    std::printf("%d rooms, %d people, platform %s; %lld snapshots sent in %d s (%.0f a second, %.0f kB each), "
                "%d applied to the store during the stream and %d after it\n",
                LargeWorkspace::kRooms, kPeople, qPrintable(QGuiApplication::platformName()),
                static_cast<long long>(sent), kStreamMilliseconds / 1000, double(sent) * 1000 / kStreamMilliseconds,
                double(service.frameBytes()) / 1000, appliedDuring, applied - appliedDuring);
    std::printf("before the stream: resident memory %.1f MB\n", before);
    printPhase("during the stream", during);
    printPhase("10 s after it", after);
    app.presence()->stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so the default has to be set before
    // that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plendix"));
    QApplication::setQuitOnLastWindowClosed(false);
    return run();
}
