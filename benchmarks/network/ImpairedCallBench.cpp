// A two-party 640×360 call through the media server double across an
// impaired network (tests/mediaserver/impaired-network: the people in one
// private network namespace, the double in another, joined by a veth pair;
// packets lost at random where they arrive, each direction capped with tc),
// by Plendix's engine, by LiveKit's JavaScript SDK in two headless Chromiums
// where Chromium runs, and by one of each (a mixed call, whose two directions
// are rows of their own: what the SDK made of Plendix's media, and what
// Plendix made of the SDK's), under the same conditions, each run several
// times, the clients' calls taking turns. Each call runs as a process of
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
// back. Needs root, as the namespaces do. With --no-sent-red Plendix's
// microphone goes as plain Opus rather than as RED, for a comparison.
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
// Long enough for a client in another process to be told when to join: the
// time that takes is the benchmark's, not the client's.
constexpr qint64 kJoinNoticeMs = 2000;
constexpr int kDefaultRuns = 5;
const char *const kClients[] = {"plendix", "livekit-js", "mixed"};
// The mixed call's rows, by who sent and who received.
const char *const kPlendixToSdk = "plendix>sdk";
const char *const kSdkToPlendix = "sdk>plendix";
const char *const kNoSentRed = "--no-sent-red";

QStringList rowsOf(const QString &client)
{
    if (client == QLatin1String("mixed")) {
        return {QString::fromLatin1(kPlendixToSdk), QString::fromLatin1(kSdkToPlendix)};
    }
    return {client};
}

bool needsBrowser(const QString &client)
{
    return client != QLatin1String("plendix");
}

std::unique_ptr<BenchedCall> callBy(const QString &client, bool plendixSendsRed)
{
    if (client == QLatin1String("plendix")) {
        return BenchedCall::plendix(BenchedCall::everyone(), plendixSendsRed);
    }
    return client == QLatin1String("livekit-js") ? BenchedCall::livekitJs() : BenchedCall::mixed(plendixSendsRed);
}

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
int runInside(const NetworkCondition &condition, const QString &client, bool plendixSendsRed)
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
    const std::unique_ptr<BenchedCall> call = callBy(client, plendixSendsRed);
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
    const qint64 joining = now() + kJoinNoticeMs;
    call->join(joining);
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
    // How each track's timestamps stepped and what was forwarded, for the
    // log: a receiver's silence is told from a sender's gap there.
    std::fprintf(stderr, "the double's state at the end: %s\n",
                 QJsonDocument(server.query(QStringLiteral("/state"))).toJson(QJsonDocument::Compact).constData());
    const std::optional<QHash<QString, PlayedMedia>> played = call->finish();
    if (!played || played->size() != 2) {
        return failed("what the call received could not be read");
    }
    const PlayedMedia &alice = played->value(QStringLiteral("alice"));
    const PlayedMedia &bob = played->value(QStringLiteral("bob"));
    // Timed from when the later of the two began: the other's picture and
    // sound cannot come before both are there.
    span.joinedAt = std::max({joining, alice.joinedAt, bob.joinedAt});
    if (!changes.failure().isEmpty()) {
        return failed(qPrintable(changes.failure()));
    }
    QList<QPair<QString, CallFigures>> rows;
    if (client == QLatin1String("mixed")) {
        // Bob is the SDK's, receiving alice on Plendix's.
        rows = {{QString::fromLatin1(kPlendixToSdk), CallFigures::of(bob, span)},
                {QString::fromLatin1(kSdkToPlendix), CallFigures::of(alice, span)}};
    } else {
        rows = {{client, CallFigures::ofBoth(CallFigures::of(alice, span), CallFigures::of(bob, span))}};
    }
    if (condition.isFirewalled()) {
        wire.stop();
    }
    for (auto &[row, figures] : rows) {
        figures.started = started;
        if (gaveUp) {
            figures.gaveUpAfter = gaveUp->at - joining;
            figures.gaveUpHow = gaveUp->how;
        }
        if (condition.isFirewalled()) {
            figures.route = routes.routes();
            figures.tlsConnections = wire.connections();
            figures.tlsHandshakes = wire.beganWithTlsHandshake();
        }
        std::printf("result %s %s\n", qPrintable(row),
                    QJsonDocument(figures.toJson()).toJson(QJsonDocument::Compact).constData());
    }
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

// One call across its own impaired network: its figures by row, or none when
// the run went wrong (the log says how).
QHash<QString, CallFigures> callAcross(const NetworkCondition &condition, const QString &client, const QString &log,
                                       bool plendixSendsRed)
{
    QStringList arguments
        = condition.impairment() + QStringList {QStringLiteral("--"),          QCoreApplication::applicationFilePath(),
                                                QStringLiteral("--inside"),    client,
                                                QStringLiteral("--condition"), QString::fromLatin1(condition.key)};
    if (!plendixSendsRed) {
        arguments << QString::fromLatin1(kNoSentRed);
    }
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
    QHash<QString, CallFigures> rows;
    // "result ROW FIGURES": the figures' JSON may hold spaces (what a person
    // was told when they could not join).
    constexpr qsizetype kRowFrom = sizeof("result ") - 1;
    for (const QByteArray &line : output.split('\n')) {
        const qsizetype rowEnd = line.indexOf(' ', kRowFrom);
        if (line.startsWith("result ") && rowEnd > kRowFrom) {
            rows.insert(QString::fromLatin1(line.mid(kRowFrom, rowEnd - kRowFrom)),
                        CallFigures::fromJson(QJsonDocument::fromJson(line.mid(rowEnd + 1)).object()));
        }
    }
    return rows;
}

int compare(int runs, const QList<const NetworkCondition *> &conditions, const QStringList &clients,
            bool plendixSendsRed)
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
    std::printf("Plendix's microphone goes as %s\n", plendixSendsRed ? "RED where the server takes it" : "plain Opus");
    QStringList chosen;
    for (const char *client : kClients) {
        if (clients.contains(QLatin1String(client))
            && (!needsBrowser(QLatin1String(client)) || unavailable.isEmpty())) {
            chosen.append(QString::fromLatin1(client));
        }
    }
    bool mediaHeaderPrinted = false;
    bool firewallHeaderPrinted = false;
    for (const NetworkCondition *condition : conditions) {
        QHash<QString, ConditionSummary> summaries;
        for (int run = 1; run <= runs; ++run) {
            for (const QString &client : chosen) {
                const QString log = QStringLiteral("%1/%2-%3-%4.log").arg(logs, client, condition->key).arg(run);
                const QHash<QString, CallFigures> rows = callAcross(*condition, client, log, plendixSendsRed);
                for (const QString &row : rowsOf(client)) {
                    const auto figures = rows.constFind(row);
                    if (figures != rows.cend()) {
                        summaries[row].add(*figures);
                    } else {
                        summaries[row].addError();
                    }
                    runsFile.write(QStringLiteral("%1 %2 %3 %4\n")
                                       .arg(condition->key, row)
                                       .arg(run)
                                       .arg(figures != rows.cend() ? QString::fromUtf8(
                                                QJsonDocument(figures->toJson()).toJson(QJsonDocument::Compact))
                                                                   : QStringLiteral("went wrong: %1").arg(log))
                                       .toUtf8());
                }
                runsFile.flush();
            }
        }
        bool &headerPrinted = condition->isFirewalled() ? firewallHeaderPrinted : mediaHeaderPrinted;
        if (!headerPrinted) {
            condition->isFirewalled() ? ConditionSummary::printFirewallHeader() : ConditionSummary::printHeader();
            headerPrinted = true;
        }
        for (const QString &client : chosen) {
            for (const QString &row : rowsOf(client)) {
                if (condition->isFirewalled()) {
                    summaries[row].printThroughFirewall(condition->name, qPrintable(row));
                } else {
                    summaries[row].print(condition->name, qPrintable(row), condition->isBlackout());
                }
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
    const QCommandLineOption inside(QStringLiteral("inside"), QStringLiteral("One of the clients (internal)."),
                                    QStringLiteral("client"));
    const QCommandLineOption conditionKey(QStringLiteral("condition"), QStringLiteral("(internal)"),
                                          QStringLiteral("key"));
    const QCommandLineOption noSentRed(QString::fromLatin1(kNoSentRed + 2),
                                       QStringLiteral("Plendix's microphone goes as plain Opus, not as RED (for a "
                                                      "comparison; the room sends RED by default)."));
    parser.addOptions({runs, only, clients, inside, conditionKey, noSentRed});
    parser.process(app);

    if (parser.isSet(inside)) {
        const NetworkCondition *condition = NetworkCondition::named(parser.value(conditionKey));
        if (!condition || !allClients.contains(parser.value(inside))) {
            return failed("no such condition or client");
        }
        return runInside(*condition, parser.value(inside), !parser.isSet(noSentRed));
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
    return compare(count, conditions, chosenClients, !parser.isSet(noSentRed));
}
