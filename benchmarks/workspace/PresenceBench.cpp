// A large workspace: 5,000 people in 500 rooms. The presence snapshot goes
// through the client's own path (the frame, the snapshot's reader, the
// presence store, the room order and the room list model) beside a bare
// QJsonDocument parse of the same bytes. Prints the client's ratio to the
// bare parse. presence_stream_bench streams snapshots into the whole client.
#include "workspace/LargeWorkspace.h"
#include "workspace/RoomListModel.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace LargeWorkspace;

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
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

BENCHMARK(bareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(snapshot)->Unit(benchmark::kMillisecond);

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
