// What a call of a whole team costs each person's computer, by Plendix and
// by LiveKit's JavaScript SDK in Chromium with adaptive stream and dynacast
// on (as Plendix's calls have them; the SDK's own defaults leave both off)
// and a simulcast camera on the SDK's defaults: for each number of people, a call
// of Plendix people alone, one of SDK people alone, and the mixed calls of
// one Plendix person among SDK people and of one SDK person among Plendix
// people, one after another in this run, each through a media server
// double of its own. Every person is a program of its own (each Plendix
// person a process of this program, each SDK person a Chromium) with a
// 640×360 camera and a microphone tone, drawing what it receives into a
// window of the call window's size at the call window's bubble sizes. The
// people of a call share one set of cores (one per person by default), the
// double runs on the others, and this program looks on from there. After a
// warm-up it measures each person's CPU (its processes, all threads) and
// memory, what it received of each other's camera (frames per second and the
// size most frames had) and its downlink (the RTP the double sent it), and
// the double's CPU; then prints Markdown tables ready for a note, and how
// the figures compare with what a team call should cost.
//
//   team_call_bench [--people 2,4,6,8] [--calls plendix,sdk,one-plendix,one-sdk]
//                   [--seconds 30] [--warm-up 10] [--cores-per-person 1]
//                   [--record FILE] [--pictures DIR] [--logs DIR]
//
// --record appends this run's calls to FILE and prints the tables of every
// call the file holds, so that a run split by the number of people ends
// with one table; --calls none runs nothing and prints it.
#include "CoreSplit.h"
#include "TeamCall.h"
#include "TeamCallTable.h"
#include "TeamPerson.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>
#include <cstring>

using namespace std::chrono_literals;

namespace {

const QString kAllPlendix = QStringLiteral("plendix");
const QString kAllSdk = QStringLiteral("sdk");
const QString kOnePlendix = QStringLiteral("one-plendix");
const QString kOneSdk = QStringLiteral("one-sdk");

// The call's people, by the name a call is asked for with; nothing for an
// unknown name, and for a mixed call of two, which is the other mixed one.
std::optional<TeamCallPlan> planOf(const QString &name, int people)
{
    const auto mixed = [people](TeamClient one, TeamClient rest) {
        QList<TeamClient> clients(people - 1, rest);
        clients.prepend(one);
        return clients;
    };
    if (name == kAllPlendix) {
        return TeamCallPlan {QStringLiteral("all Plendix"), QList<TeamClient>(people, TeamClient::plendix)};
    }
    if (name == kAllSdk) {
        return TeamCallPlan {QStringLiteral("all SDK"), QList<TeamClient>(people, TeamClient::sdk)};
    }
    if (name == kOnePlendix) {
        return TeamCallPlan {QStringLiteral("1 Plendix + %1 SDK").arg(people - 1),
                             mixed(TeamClient::plendix, TeamClient::sdk)};
    }
    if (name == kOneSdk && people > 2) {
        return TeamCallPlan {QStringLiteral("1 SDK + %1 Plendix").arg(people - 1),
                             mixed(TeamClient::sdk, TeamClient::plendix)};
    }
    return std::nullopt;
}

// The people's cores and the double's, out of the cores this run may use:
// one set per call, the same for each.
std::pair<QList<int>, QList<int>> splitCores(const QList<int> &cores, int people, int perPerson)
{
    const qsizetype wanted = qsizetype(people) * perPerson;
    if (cores.size() <= wanted) {
        return {cores, cores};
    }
    return {cores.mid(0, wanted), cores.mid(wanted)};
}

QList<TeamCallResult> recorded(const QString &path)
{
    QList<TeamCallResult> calls;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return calls;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            calls.append(TeamCallResult::fromJson(QJsonDocument::fromJson(line).object()));
        }
    }
    return calls;
}

bool record(const QString &path, const TeamCallResult &call)
{
    QFile file(path);
    return file.open(QIODevice::Append)
        && file.write(QJsonDocument(call.toJson()).toJson(QJsonDocument::Compact) + '\n') > 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--person") == 0) {
        return runTeamPerson(argc, argv);
    }
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption peopleOption(QStringLiteral("people"), QStringLiteral("The numbers of people, e.g. 2,4."),
                                          QStringLiteral("N,..."), QStringLiteral("2,4,6,8"));
    const QCommandLineOption callsOption(
        QStringLiteral("calls"), QStringLiteral("Which calls: plendix, sdk, one-plendix, one-sdk."),
        QStringLiteral("NAME,..."), QStringList {kAllPlendix, kAllSdk, kOnePlendix, kOneSdk}.join(u','));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("The measured span."),
                                           QStringLiteral("S"), QStringLiteral("30"));
    const QCommandLineOption warmUpOption(QStringLiteral("warm-up"),
                                          QStringLiteral("How long everyone receives everyone before it."),
                                          QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption perPersonOption(QStringLiteral("cores-per-person"),
                                             QStringLiteral("The cores each person adds to the people's set."),
                                             QStringLiteral("K"), QStringLiteral("1"));
    const QCommandLineOption recordOption(QStringLiteral("record"),
                                          QStringLiteral("Append the calls to FILE; print every call it holds."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption picturesOption(QStringLiteral("pictures"),
                                            QStringLiteral("Save each person's window there as the span ends."),
                                            QStringLiteral("DIR"));
    const QCommandLineOption logsOption(QStringLiteral("logs"), QStringLiteral("Each program's standard error."),
                                        QStringLiteral("DIR"),
                                        QDir::temp().filePath(QStringLiteral("team_call_bench")));
    const QCommandLineOption chromiumOption(QStringLiteral("chromium"), QStringLiteral("Chromium's program."),
                                            QStringLiteral("PATH"), QStringLiteral("/usr/bin/chromium"));
    options.addOptions({peopleOption, callsOption, secondsOption, warmUpOption, perPersonOption, recordOption,
                        picturesOption, logsOption, chromiumOption});
    options.process(app);

    TeamCallSetup setup {.warmUp = std::chrono::seconds(options.value(warmUpOption).toInt()),
                         .measured = std::chrono::seconds(options.value(secondsOption).toInt()),
                         .peopleCores = {},
                         .doubleCores = {},
                         .chromium = options.value(chromiumOption),
                         .pictures = options.value(picturesOption),
                         .logs = options.value(logsOption)};
    QDir().mkpath(setup.logs);
    if (!setup.pictures.isEmpty()) {
        QDir().mkpath(setup.pictures);
    }
    if (setup.measured <= 0s) {
        std::fprintf(stderr, "--seconds wants a positive number\n");
        return 2;
    }
    const int perPerson = std::max(options.value(perPersonOption).toInt(), 1);
    // Read before the first call: each call moves this process onto its
    // double's cores, which later calls would otherwise take for all there is.
    const QList<int> usableCores = allowedCores();
    QList<TeamCallResult> calls;
    int failed = 0;
    for (const QString &count : options.value(peopleOption).split(u',')) {
        const int people = count.toInt();
        if (people < 2) {
            std::fprintf(stderr, "a call wants at least 2 people, not \"%s\"\n", qPrintable(count));
            return 2;
        }
        std::tie(setup.peopleCores, setup.doubleCores) = splitCores(usableCores, people, perPerson);
        for (const QString &name : options.value(callsOption).split(u',')) {
            const std::optional<TeamCallPlan> plan = planOf(name.trimmed(), people);
            if (!plan) {
                continue;
            }
            std::fprintf(stderr, "%d people, %s: the people on cores %s, the double on %s\n", people,
                         qPrintable(plan->name), qPrintable(describeCores(setup.peopleCores)),
                         qPrintable(describeCores(setup.doubleCores)));
            const std::optional<TeamCallResult> call = runTeamCall(*plan, setup);
            if (!call) {
                std::printf("%d people, %s: the call did not run (see the logs in %s)\n", people,
                            qPrintable(plan->name), qPrintable(setup.logs));
                ++failed;
                continue;
            }
            calls.append(*call);
            if (options.isSet(recordOption) && !record(options.value(recordOption), *call)) {
                std::fprintf(stderr, "could not append to %s\n", qPrintable(options.value(recordOption)));
            }
        }
    }
    if (options.isSet(recordOption)) {
        calls = recorded(options.value(recordOption));
    }
    std::printf("%s\n", qPrintable(teamCallTable(calls)));
    return failed == 0 ? 0 : 1;
}
