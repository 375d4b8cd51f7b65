// A large workspace: 5,000 people in 500 rooms. The presence snapshot goes
// through the client's own path (the frame, the snapshot's reader, the
// presence store, the room order and the room list model) beside a bare
// QJsonDocument parse of the same bytes; then presence changes at 200 a
// second, each a snapshot in which one person moved, as the service sends
// them, through the reader's thread into the store. Prints the client's ratio
// to the bare parse and the share of one core the updates take on the GUI
// thread.
#include "workspace/LargeWorkspace.h"
#include "workspace/PresenceReader.h"
#include "workspace/RoomListModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

namespace {

using namespace LargeWorkspace;

constexpr double kUpdatesPerSecond = 200;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void bareParse(benchmark::State &state)
{
    const QByteArray bytes = presenceFrame();
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document.isObject());
    }
}

// The first snapshot of a workspace whose rooms are listed: the store fills
// and the rooms are sorted by occupancy into the list model.
void snapshot(benchmark::State &state)
{
    const QByteArray bytes = presenceFrame();
    const QList<Room> rooms = workspaceRooms();
    for (auto _ : state) {
        state.PauseTiming();
        PresenceStore store;
        RoomListModel model;
        model.setRooms(rooms);
        state.ResumeTiming();
        receive(bytes, store);
        model.setRooms(RoomOrder::sorted(rooms, occupancyOf(store)));
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// Every update is a whole snapshot in which one person moved; the rooms keep
// their order, as they do in the client once presence first arrived. The GUI
// thread turns the socket's bytes into text, as the WebSocket does there, and
// applies what the reader hands back.
void updates(benchmark::State &state)
{
    std::vector<QByteArray> frames;
    for (int moved = 0; moved < 16; ++moved) {
        frames.push_back(presenceFrame(moved * 311));
    }
    PresenceStore store;
    receive(presenceFrame(), store);
    PresenceReader reader;
    QEventLoop applied;
    const PresenceReader::Delivery apply = [&store, &applied](const PresenceFrame &frame) {
        store.apply(*frame.snapshot);
        applied.quit();
    };
    std::size_t next = 0;
    const double startedAt = threadCpuSeconds();
    for (auto _ : state) {
        reader.read(QString::fromUtf8(frames[next]), apply);
        applied.exec();
        next = (next + 1) % frames.size();
    }
    const double perUpdate = (threadCpuSeconds() - startedAt) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["core_percent_200_per_second"] = 100 * perUpdate * kUpdatesPerSecond;
}

// Keeps every run's CPU time per iteration (the timed work runs on this one
// thread), for the ratios printed last.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            m_seconds[run.benchmark_name()]
                = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto &[name, counter] : run.counters) {
                m_counters[run.benchmark_name() + "/" + name] = counter.value;
            }
        }
    }

    void printRatios() const
    {
        const auto seconds = [this](const std::string &name) {
            const auto found = m_seconds.find(name);
            return found == m_seconds.end() ? 0.0 : found->second;
        };
        if (seconds("bareParse") > 0 && seconds("snapshot") > 0) {
            std::printf("\nsnapshot of %d people in %d rooms: %.2f ms through the client, %.2f ms bare parse: %.2fx "
                        "(goal within 2x)\n",
                        kPeople, kRooms, seconds("snapshot") * 1000, seconds("bareParse") * 1000,
                        seconds("snapshot") / seconds("bareParse"));
        }
        const auto share = m_counters.find("updates/core_percent_200_per_second");
        if (share != m_counters.end()) {
            std::printf("%.0f updates a second: %.1f %% of one core on the GUI thread (goal under 10 %%)\n",
                        kUpdatesPerSecond, share->second);
        }
    }

private:
    std::map<std::string, double> m_seconds;
    std::map<std::string, double> m_counters;
};

} // namespace

BENCHMARK(bareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(snapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(updates)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
