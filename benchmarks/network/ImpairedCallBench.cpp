// A two-party 640×360 call through the media server double across an
// impaired network (tests/mediaserver/impaired-network: the people in one
// private network namespace, the double in another, joined by a veth pair;
// packets lost at random where they arrive, each direction capped with tc),
// by Plendix's engine and by LiveKit's JavaScript SDK in two headless
// Chromiums where Chromium runs, under the same conditions, each run several
// times, the two clients' calls taking turns. Each call runs as a process of
// its own inside its namespace (this program again, with --inside).
//
// A call is timed from the moment both people are asked to join. One in
// which either person has not both seen and heard the other within 30 s
// never started. Once a call has started it settles for 5 s and is measured
// for 20 s, or as long as the condition says. Per condition and client it
// prints the failed starts, and the median and worst of: the time to the
// first picture and the first sound, the share of real sound heard, the
// silent 5-ms windows, the concealed share of the sound received, the video
// frames decoded per second, the longest freeze, the received picture's
// median width and the share of the span it was received at the full
// 640 wide, and after a blackout how long until both sound and pictures came
// back. Needs root, as the namespaces do.
//
// Behind a firewall (impaired-network --firewall: UDP blocked, or only TCP
// to 443) the double hands out what the condition offers: ICE over TCP,
// coturn beside it (TURN over UDP and TCP on 3478 and TLS on 443, its
// certificate from a test authority both clients trust, or signed by
// itself). Per condition and client it prints how many calls got through
// both ways, their join time (until both saw and heard each other), which
// way the media took (the bytes through the firewall, counted on the
// double's side), how many connections to 443 began with a TLS handshake on
// the wire (tcpdump on the people's side), and for calls that never started,
// how long until both people were told they could not join, and what.
#include <gst/gst.h>

#include "BenchedCall.h"
#include "ConditionSummary.h"
#include "NetworkConditions.h"
#include "RouteTally.h"
#include "TlsCapture.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/TurnServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr auto kStartWithin = 30s;
constexpr auto kWarmUp = 5s;
constexpr int kDefaultRuns = 5;
const char *const kClients[] = {"plendix", "livekit-js"};

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void runFor(std::chrono::milliseconds span)
{
    runUntil([] { return false; }, span);
}

int failed(const char *why)
{
    std::printf("failed: %s\n", why);
    return 1;
}

// Inside the namespace: one call, its figures on one line.
int runInside(const NetworkCondition &condition, const QString &client)
{
    TurnServer turn;
    QStringList offered;
    if (condition.offersTurn()) {
        const TurnServer::Certificate certificate = condition.certificate == NetworkCondition::Certificate::selfSigned
            ? TurnServer::Certificate::selfSigned
            : TurnServer::Certificate::fromTestAuthority;
        if (!turn.start(TurnServer::Listener::all, certificate)) {
            std::fprintf(stderr, "%s\n", qPrintable(turn.log()));
            return failed("the TURN server did not start");
        }
        const QString plain = QStringLiteral("%1:%2").arg(turn.address()).arg(turn.port());
        const QString secure = QStringLiteral("%1:%2").arg(turn.address()).arg(turn.tlsPort());
        offered << QStringLiteral("--ice-servers")
                << turn.iceServers({QStringLiteral("turn:%1?transport=udp").arg(plain),
                                    QStringLiteral("turn:%1?transport=tcp").arg(plain),
                                    QStringLiteral("turns:%1?transport=tcp").arg(secure)});
    }
    if (condition.offersIceTcp()) {
        offered << QStringLiteral("--ice-tcp");
    }
    MediaServerDouble server;
    if (!server.start(offered)) {
        return failed("the media server double did not start");
    }
    const std::unique_ptr<BenchedCall> call
        = client == QLatin1String("plendix") ? BenchedCall::plendix() : BenchedCall::livekitJs();
    if (!call->open(server, turn.authority())) {
        return failed("the call's people could not be readied");
    }
    RouteTally routes;
    TlsCapture wire;
    if (condition.isFirewalled()) {
        if (!routes.start(server.url().port(), server.controlUrl().port())
            || (condition.offersTurn() && !wire.start())) {
            return failed("the wire could not be watched");
        }
    }
    NetworkChanges changes(condition);
    const qint64 joining = call->join();
    runFor(std::chrono::milliseconds(std::max<qint64>(0, joining - now())));
    changes.callJoining();
    const bool started = runUntil([&] { return call->playing() || call->gaveUp(); },
                                  std::chrono::milliseconds(joining - now()) + kStartWithin)
        && call->playing();
    const std::optional<BenchedCall::GaveUp> gaveUp = call->gaveUp();
    if (!started) {
        // What the server forwarded and waited for tells which side of it
        // the missing media stopped at.
        std::fprintf(stderr, "the call did not start; the double's state: %s\n",
                     QJsonDocument(server.query(QStringLiteral("/state"))).toJson(QJsonDocument::Compact).constData());
    }
    CallSpan span;
    if (started) {
        runFor(kWarmUp);
        const qint64 from = now();
        changes.spanStarting();
        runFor(condition.span);
        span.measured = {from, now()};
        span.networkBackAt = changes.networkBackAt();
    }
    const std::optional<std::array<PlayedMedia, 2>> played = call->finish();
    if (!played) {
        return failed("what the call received could not be read");
    }
    // Timed from when the later of the two began: the other's picture and
    // sound cannot come before both are there.
    span.joinedAt = std::max({joining, played->at(0).joinedAt, played->at(1).joinedAt});
    if (!changes.failure().isEmpty()) {
        return failed(qPrintable(changes.failure()));
    }
    CallFigures figures
        = CallFigures::ofBoth(CallFigures::of(played->at(0), span), CallFigures::of(played->at(1), span));
    figures.started = started;
    if (gaveUp) {
        figures.gaveUpAfter = gaveUp->at - joining;
        figures.gaveUpHow = gaveUp->how;
    }
    if (condition.isFirewalled()) {
        wire.stop();
        figures.route = routes.routes();
        figures.tlsConnections = wire.connections();
        figures.tlsHandshakes = wire.beganWithTlsHandshake();
    }
    std::printf("result %s\n", QJsonDocument(figures.toJson()).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return 0;
}

// Why the browsers' call cannot run here; empty when it can.
QString browserUnavailable()
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty()) {
        return QStringLiteral("Chromium is not installed (Debian package chromium)");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        return QStringLiteral("Node.js is not installed (Debian package nodejs)");
    }
    if (!QFile::exists(QStringLiteral(PLENDIX_BROWSER_CALL_DIR "/call.bundle.js"))) {
        return QStringLiteral("the page's bundle was not built (" PLENDIX_BROWSER_CALL_DIR ")");
    }
    return {};
}

// One call across its own impaired network: its figures, or none when the
// run went wrong (the log says how).
std::optional<CallFigures> callAcross(const NetworkCondition &condition, const QString &client, const QString &log)
{
    const QStringList arguments
        = condition.impairment() + QStringList {QStringLiteral("--"),          QCoreApplication::applicationFilePath(),
                                                QStringLiteral("--inside"),    client,
                                                QStringLiteral("--condition"), QString::fromLatin1(condition.key)};
    QProcess call;
    call.setStandardErrorFile(log);
    call.start(QStringLiteral(PLENDIX_IMPAIRED_NETWORK), arguments);
    if (!call.waitForFinished(600000)) {
        call.kill();
        call.waitForFinished();
    }
    const QByteArray output = call.readAllStandardOutput();
    QFile logFile(log);
    if (logFile.open(QIODevice::Append)) {
        logFile.write(output);
    }
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("result ")) {
            return CallFigures::fromJson(QJsonDocument::fromJson(line.mid(7)).object());
        }
    }
    return std::nullopt;
}

int compare(int runs, const QList<const NetworkCondition *> &conditions, const QStringList &clients)
{
    if (geteuid() != 0) {
        std::printf("needs root: the calls run in network namespaces of their own\n");
        return 1;
    }
    const QString unavailable = browserUnavailable();
    const QString logs = QDir::temp().filePath(QStringLiteral("plendix-impaired-call"));
    QDir().mkpath(logs);
    QFile runsFile(QDir(logs).filePath(QStringLiteral("runs.txt")));
    runsFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    std::printf("two-party %s call through the double, each side of the network capped and losing packets on\n"
                "receipt; started = both people saw and heard each other within %lld s; then %lld s settling,\n"
                "20 s measured unless the condition says; %d calls per condition and client, taking turns; times\n"
                "from the join; heard = real sound, not concealed; width = the received picture's, by time shown;\n"
                "media figures over the calls that started; logs and each call's figures in %s\n",
                "640x360", static_cast<long long>(kStartWithin.count()), static_cast<long long>(kWarmUp.count()), runs,
                qPrintable(logs));
    if (!unavailable.isEmpty()) {
        std::printf("LiveKit's JavaScript SDK in Chromium cannot run here: %s\n", qPrintable(unavailable));
    }
    bool mediaHeaderPrinted = false;
    bool firewallHeaderPrinted = false;
    for (const NetworkCondition *condition : conditions) {
        ConditionSummary summaries[std::size(kClients)];
        for (int run = 1; run <= runs; ++run) {
            for (qsizetype c = 0; c < qsizetype(std::size(kClients)); ++c) {
                const QString client = QString::fromLatin1(kClients[c]);
                if (!clients.contains(client) || (client == QLatin1String("livekit-js") && !unavailable.isEmpty())) {
                    continue;
                }
                const QString log = QStringLiteral("%1/%2-%3-%4.log").arg(logs, client, condition->key).arg(run);
                const std::optional<CallFigures> figures = callAcross(*condition, client, log);
                if (figures) {
                    summaries[c].add(*figures);
                } else {
                    summaries[c].addError();
                }
                runsFile.write(QStringLiteral("%1 %2 %3 %4\n")
                                   .arg(condition->key, client)
                                   .arg(run)
                                   .arg(figures ? QString::fromUtf8(
                                            QJsonDocument(figures->toJson()).toJson(QJsonDocument::Compact))
                                                : QStringLiteral("went wrong: %1").arg(log))
                                   .toUtf8());
                runsFile.flush();
            }
        }
        bool &headerPrinted = condition->isFirewalled() ? firewallHeaderPrinted : mediaHeaderPrinted;
        if (!headerPrinted) {
            condition->isFirewalled() ? ConditionSummary::printFirewallHeader() : ConditionSummary::printHeader();
            headerPrinted = true;
        }
        for (qsizetype c = 0; c < qsizetype(std::size(kClients)); ++c) {
            const QString client = QString::fromLatin1(kClients[c]);
            if (!clients.contains(client) || (client == QLatin1String("livekit-js") && !unavailable.isEmpty())) {
                continue;
            }
            if (condition->isFirewalled()) {
                summaries[c].printThroughFirewall(condition->name, kClients[c]);
            } else {
                summaries[c].print(condition->name, kClients[c], condition->isBlackout());
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plendix's engine and LiveKit's JavaScript SDK in a call across "
                                                    "an impaired network, as root."));
    parser.addHelpOption();
    QStringList keys;
    for (const NetworkCondition &condition : NetworkCondition::all()) {
        keys << QString::fromLatin1(condition.key);
    }
    const QCommandLineOption runs(QStringLiteral("runs"),
                                  QStringLiteral("Calls per condition and client (default %1).").arg(kDefaultRuns),
                                  QStringLiteral("count"), QString::number(kDefaultRuns));
    const QCommandLineOption only(QStringLiteral("conditions"),
                                  QStringLiteral("Only these conditions, by comma: %1.").arg(keys.join(u',')),
                                  QStringLiteral("keys"), keys.join(u','));
    const QStringList allClients {std::begin(kClients), std::end(kClients)};
    const QCommandLineOption clients(QStringLiteral("clients"),
                                     QStringLiteral("Only these clients, by comma: %1.").arg(allClients.join(u',')),
                                     QStringLiteral("names"), allClients.join(u','));
    const QCommandLineOption inside(QStringLiteral("inside"), QStringLiteral("plendix or livekit-js (internal)"),
                                    QStringLiteral("client"));
    const QCommandLineOption conditionKey(QStringLiteral("condition"), QStringLiteral("(internal)"),
                                          QStringLiteral("key"));
    parser.addOptions({runs, only, clients, inside, conditionKey});
    parser.process(app);

    if (parser.isSet(inside)) {
        const NetworkCondition *condition = NetworkCondition::named(parser.value(conditionKey));
        if (!condition || !QStringList {"plendix", "livekit-js"}.contains(parser.value(inside))) {
            return failed("no such condition or client");
        }
        return runInside(*condition, parser.value(inside));
    }
    bool isCount = false;
    const int count = parser.value(runs).toInt(&isCount);
    if (!isCount || count < 1) {
        std::fprintf(stderr, "--runs takes a count of calls, 1 or more\n");
        return 2;
    }
    QList<const NetworkCondition *> conditions;
    for (const QString &key : parser.value(only).split(u',', Qt::SkipEmptyParts)) {
        const NetworkCondition *condition = NetworkCondition::named(key.trimmed());
        if (!condition) {
            std::fprintf(stderr, "no condition %s; there are %s\n", qPrintable(key), qPrintable(keys.join(u',')));
            return 2;
        }
        conditions.append(condition);
    }
    const QStringList chosenClients = parser.value(clients).split(u',', Qt::SkipEmptyParts);
    for (const QString &client : chosenClients) {
        if (!allClients.contains(client)) {
            std::fprintf(stderr, "no client %s; there are %s\n", qPrintable(client), qPrintable(allClients.join(u',')));
            return 2;
        }
    }
    return compare(count, conditions, chosenClients);
}
