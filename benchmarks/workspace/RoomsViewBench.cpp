// The rooms of a large workspace as its user sees them: 500 rooms with 5,000
// people in them, through the whole client (its models and its real views,
// offscreen) against the fake service on loopback. Prints the median of
// several runs of: the tray menu built for the 500 rooms; the rooms grid
// taking a new list of the 500 rooms, up to its next frame; and one presence
// change (someone sits down in a room on the grid's page), up to its next
// frame. The grid's figures split the models' and bindings' share from the
// drawing, and give the GUI thread's processor time.
#include "fakeservice/FakeAuthRoutes.h"
#include "fakeservice/FakeDemoOffice.h"
#include "fakeservice/FakePresenceServer.h"
#include "fakeservice/FakeService.h"
#include "shell/AppDelegate.h"
#include "shell/MainWindowController.h"
#include "shell/MenuBarController.h"
#include "shell/QmlModules.h"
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
#include <QFile>
#include <QHash>
#include <QMenu>
#include <QQuickView>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

using LargeWorkspace::kPeople;
using LargeWorkspace::kRooms;

constexpr int kRuns = 15;
constexpr int kWaitMilliseconds = 30000;

bool waitUntil(const std::function<bool()> &condition)
{
    const QDeadlineTimer deadline(kWaitMilliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double threadCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

struct Timing
{
    // Until the models and the views' bindings took the change.
    QList<double> handled;
    QList<double> toFrame;
    QList<double> guiThread;
};

// From the change to the window's next frame shown.
bool timeToFrame(QQuickWindow *window, const std::function<void()> &change, Timing &timing)
{
    std::atomic<bool> swapped = false;
    const QMetaObject::Connection connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&swapped] { swapped = true; }, Qt::DirectConnection);
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = threadCpuMilliseconds();
    change();
    timing.handled.append(double(clock.nsecsElapsed()) / 1e6);
    const bool drawn = waitUntil([&swapped] { return swapped.load(); });
    timing.toFrame.append(double(clock.nsecsElapsed()) / 1e6);
    timing.guiThread.append(threadCpuMilliseconds() - cpuBefore);
    QObject::disconnect(connection);
    return drawn;
}

// Everyone seated, ten to a room; `moved` (when given) sits in `movedTo`.
PresenceStore::Snapshot crowd(const QList<Room> &rooms, int moved = -1, const QString &movedTo = {})
{
    PresenceStore::Snapshot snapshot;
    for (int person = 0; person < kPeople; ++person) {
        const QString userId = LargeWorkspace::userId(person);
        const QString roomId = person == moved ? movedTo : rooms.at(person % rooms.size()).id;
        snapshot.rooms[roomId].append(userId);
        snapshot.people.insert(userId,
                               PresenceStore::Person {QStringLiteral("Person %1").arg(person),
                                                      QStringLiteral("avatars/%1.png").arg(person)});
    }
    return snapshot;
}

void printTiming(const char *what, const Timing &timing)
{
    std::printf("%s: %.2f ms handled, %.2f ms to the next frame, %.2f ms of the GUI thread\n", what,
                median(timing.handled), median(timing.toFrame), median(timing.guiThread));
}

int run()
{
    QTemporaryDir home;
    BenchHome::moveHomeTo(home.path());
    FakeService service;
    if (!service.start()) {
        std::fprintf(stderr, "the fake service did not start\n");
        return 1;
    }
    FakeAuthRoutes auth {service};
    seedDemoOffice(service, auth);
    FakeWorkspaceState &state = service.workspaceState();
    const QString workspaceId = state.workspaceBySlug(QStringLiteral("northwind"))->id;
    for (int number = int(state.roomsOf(workspaceId).size()); number < kRooms; ++number) {
        state.addRoom(workspaceId, QStringLiteral("Project room %1").arg(number),
                      QStringLiteral("project-%1").arg(number), QStringLiteral("u-demo"));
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
    if (!waitUntil([&] {
            return app.rootViewModel()->screen() == QLatin1String("workspace")
                && app.workspaces()->rooms().size() == kRooms && presence->lastSnapshotAt().isValid();
        })) {
        std::fprintf(stderr, "the workspace of %d rooms was never shown\n", kRooms);
        return 1;
    }
    QQuickWindow *window = app.mainWindow()->window();
    const QList<Room> rooms = app.workspaces()->rooms();
    Timing seated;
    if (!timeToFrame(
            window, [&] { presence->apply(crowd(rooms)); }, seated)) {
        std::fprintf(stderr, "the crowd was never drawn\n");
        return 1;
    }

    QList<double> trayTimes;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        app.menuBar()->rebuild();
        trayTimes.append(double(clock.nsecsElapsed()) / 1e6);
    }

    // The first room shown changes its name back and forth; the store sorts
    // the new list and every card is built again.
    Timing newList;
    for (int run = 0; run < kRuns; ++run) {
        Room renamed = app.workspaces()->rooms().first();
        renamed.name = QStringLiteral("Renamed room %1").arg(run);
        if (!timeToFrame(
                window, [&] { app.workspaces()->replace(renamed); }, newList)) {
            std::fprintf(stderr, "a new room list was never drawn\n");
            return 1;
        }
    }

    // One person from further down sits down in the first room shown, then
    // goes back: the store and that one card change.
    Timing sitsDown;
    const QString firstShown = app.workspaces()->rooms().first().id;
    const int moved = kPeople - 1;
    for (int run = 0; run < kRuns; ++run) {
        const PresenceStore::Snapshot next = run % 2 == 0 ? crowd(rooms, moved, firstShown) : crowd(rooms);
        if (!timeToFrame(
                window, [&] { presence->apply(next); }, sitsDown)) {
            std::fprintf(stderr, "a presence change was never drawn\n");
            return 1;
        }
    }

    std::printf("%d rooms, %d people, platform %s, median of %d runs\n", kRooms, kPeople,
                qPrintable(QGuiApplication::platformName()), kRuns);
    std::printf("tray menu for %d rooms: %.2f ms to build (%lld entries)\n", kRooms, median(trayTimes),
                static_cast<long long>(app.menuBar()->menu()->actions().size()));
    printTiming("rooms grid, everyone seated at once (one run)", seated);
    printTiming("rooms grid, a new list of the rooms", newList);
    printTiming("rooms grid, one person sits down", sitsDown);
    app.presence()->stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plendix"));
    QApplication::setQuitOnLastWindowClosed(false);
    return run();
}
