// What a busy or hostile media server can make a call engine do at once:
// a join that lists 10,000 people (the room keeps 500), 20,000 renames among
// the people kept in one burst, and 10,000 speakers_changed messages of 50
// speakers each. Ada's call engine, with the shell's kind of media room,
// joins through the fake service and the media server double. For each
// flood: the longest the main thread went without turning (sampled by a
// 10 ms timer), the growth of the heap and of the process (RSS) at its peak,
// and what of it is still held once the flood has been taken and the call
// has settled for two seconds.
#include "call/CallSession.h"
#include "call/DeviceCatalog.h"
#include "call/DeviceSettings.h"
#include "fakeservice/FakeService.h"
#include "foundation/Localization.h"
#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/localmedia/LocalMedia.h"
#include "service/APIClient.h"
#include "service/WorkspacesAPI.h"
#include "support/MediaServerDouble.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kCrowd = 10000;
constexpr int kKept = 500;
constexpr int kRenames = 20000;
constexpr int kSpeakerMessages = 10000;
constexpr int kSpeakersEach = 50;
constexpr qint64 kPatienceMs = 120000;
constexpr double kMiB = 1024.0 * 1024.0;

qint64 heapBytes()
{
    return qint64(mallinfo2().uordblks);
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Runs the event loop until the condition holds or the patience ends.
bool runUntil(const std::function<bool()> &condition, qint64 patienceMs = kPatienceMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > patienceMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void settle(qint64 ms)
{
    runUntil([] { return false; }, ms);
}

class SilentCues : public CuePlayer
{
public:
    void play(CallCue) override { }
};

// Samples, while it lives, the longest gap between turns of the main thread
// and the peaks of the heap and the process.
class MainThreadWatch
{
public:
    MainThreadWatch()
    {
        m_sinceTick.start();
        QObject::connect(&m_tick, &QTimer::timeout, [this] { sample(); });
        m_tick.start(10);
    }

    void sample()
    {
        m_longestStallMs = std::max(m_longestStallMs, m_sinceTick.restart());
        m_peakHeap = std::max(m_peakHeap, heapBytes());
        m_peakResident = std::max(m_peakResident, residentBytes());
    }

    qint64 longestStallMs() const { return m_longestStallMs; }
    qint64 peakHeap() const { return m_peakHeap; }
    qint64 peakResident() const { return m_peakResident; }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    qint64 m_longestStallMs = 0;
    qint64 m_peakHeap = heapBytes();
    qint64 m_peakResident = residentBytes();
};

// Ada in a room of the fake service, whose grants send her to the double.
class BusyRoom
{
public:
    bool start()
    {
        if (!m_double.start() || !m_service.start()) {
            return false;
        }
        FakeWorkspaceState &state = m_service.workspaceState();
        const QString ada = state.addUser(QStringLiteral("ada@example.com"), QStringLiteral("Ada")).id;
        state.setSignedInUser(ada);
        state.acceptToken(QStringLiteral("tok-ada"), ada);
        const QString workspace = state.addWorkspace(QStringLiteral("Acme"), QStringLiteral("acme"), ada).id;
        m_roomId = state.addRoom(workspace, QStringLiteral("Hall"), QStringLiteral("hall"), ada).id;
        state.setMediaServer(FakeMediaServer {m_double.url(), m_double.apiKey(), m_double.apiSecret()});
        m_media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        m_media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
        m_catalog.rescan();
        WorkspacesAPI api(APIClient(m_service.baseURL(), &m_network),
                          []() -> QCoro::Task<QString> { co_return QStringLiteral("tok-ada"); });
        LocalMedia *media = &m_media;
        m_call = std::make_unique<CallSession>(
            std::move(api), m_catalog, &m_settings, m_localization, nullptr,
            [media](const MediaRoomOptions &options) { return std::make_unique<LiveKitMediaRoom>(media, options); });
        m_call->roster()->setCuePlayer(std::make_unique<SilentCues>());
        return true;
    }

    QJsonObject control(const QString &command, QJsonObject body)
    {
        body.insert(QStringLiteral("room"), m_roomId);
        return m_double.control(command, body);
    }

    void join() { m_joining = m_call->join(m_roomId); }
    CallSession &call() { return *m_call; }

    bool shows(const std::function<bool(const CallParticipant &)> &matches) const
    {
        const QList<CallParticipant> &people = m_call->roster()->participants();
        return std::any_of(people.cbegin(), people.cend(), matches);
    }

private:
    MediaServerDouble m_double;
    FakeService m_service;
    QNetworkAccessManager m_network;
    QTemporaryDir m_folder;
    QSettings m_defaults {m_folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    ListedDeviceSource m_system;
    TestDeviceSource m_devices {m_system, TestDeviceSource::Offer::always};
    DeviceCatalog m_catalog {m_devices};
    DeviceSettings m_settings {m_defaults};
    LocalMedia m_media {m_devices};
    Localization m_localization {AppLanguage::en};
    std::unique_ptr<CallSession> m_call;
    std::optional<QCoro::Task<bool>> m_joining;
    QString m_roomId;
};

// Made by the first benchmark and ended before the application: ending it
// stops the double, which would otherwise outlive the run by its lifetime.
std::unique_ptr<BusyRoom> &busyRoom()
{
    static std::unique_ptr<BusyRoom> busy;
    return busy;
}

BusyRoom &room()
{
    std::unique_ptr<BusyRoom> &busy = busyRoom();
    if (!busy) {
        busy = std::make_unique<BusyRoom>();
        if (!busy->start()) {
            std::fprintf(stderr, "the media server double or the fake service did not start\n");
            std::exit(1);
        }
    }
    return *busy;
}

// Runs one flood: `send` starts it, `taken` tells when its last message has
// been taken. Reports the stall and the memory held at the peak and after.
void measure(benchmark::State &state, const std::function<void()> &send, const std::function<bool()> &taken)
{
    settle(2000);
    const qint64 heapBefore = heapBytes();
    const qint64 residentBefore = residentBytes();
    for (auto _ : state) {
        MainThreadWatch watch;
        send();
        if (!runUntil(taken)) {
            state.SkipWithError("the flood was not taken in time");
            return;
        }
        watch.sample();
        state.counters["stall_ms"] = double(watch.longestStallMs());
        state.counters["heap_peak_MiB"] = double(watch.peakHeap() - heapBefore) / kMiB;
        state.counters["rss_peak_MiB"] = double(watch.peakResident() - residentBefore) / kMiB;
    }
    settle(2000);
    malloc_trim(0);
    state.counters["heap_after_MiB"] = double(heapBytes() - heapBefore) / kMiB;
    state.counters["rss_after_MiB"] = double(residentBytes() - residentBefore) / kMiB;
}

void crowdedJoin(benchmark::State &state)
{
    BusyRoom &busy = room();
    if (busy.control(QStringLiteral("/crowd"), {{"count", kCrowd}}).value(QStringLiteral("people")).toInt() != kCrowd) {
        state.SkipWithError("the double seated no crowd");
        return;
    }
    measure(
        state, [&busy] { busy.join(); },
        [&busy] {
            return busy.call().state().kind() == CallState::Kind::connected
                && busy.call().roster()->participants().size() > kKept;
        });
}

void renames(benchmark::State &state)
{
    BusyRoom &busy = room();
    const QString last = QStringLiteral("Crowd %1").arg(kRenames - 1);
    measure(
        state,
        [&busy] {
            busy.control(QStringLiteral("/crowd"), {{"updates", kRenames}, {"among", kKept}});
        },
        [&busy, last] {
            return busy.shows([&last](const CallParticipant &person) { return person.displayName == last; });
        });
}

// Every message names the same fifty; a last one makes someone else speak,
// which shows the flood has been read to its end.
void speakers(benchmark::State &state)
{
    BusyRoom &busy = room();
    QJsonArray flood;
    // The double numbers its crowd from 1.
    for (int person = 1; person <= kSpeakersEach; ++person) {
        flood.append(QJsonObject {{"identity", QStringLiteral("crowd-%1").arg(person)}, {"level", 0.5}});
    }
    const QString last = QStringLiteral("crowd-%1").arg(kSpeakersEach + 10);
    measure(
        state,
        [&busy, flood, last] {
            busy.control(QStringLiteral("/speakers"), {{"speakers", flood}, {"times", kSpeakerMessages}});
            busy.control(QStringLiteral("/speakers"),
                         {{"speakers", QJsonArray {QJsonObject {{"identity", last}, {"level", 0.99}}}}});
        },
        [&busy, last] {
            return busy.shows(
                [&last](const CallParticipant &person) { return person.id == last && person.isSpeaking; });
        });
}

BENCHMARK(crowdedJoin)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(renames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(speakers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    busyRoom().reset();
    return 0;
}
