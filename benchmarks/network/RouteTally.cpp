/*
 * Counts the bytes arriving by each route with nftables counters in another network namespace, and
 * names the routes that mattered. Both steps run nft through nsenter: start() loads a table of
 * counters and rules, and routes() lists the counters as JSON and ranks them. The namespace,
 * device and addresses come from environment variables. start() has to succeed before routes() has
 * anything to read.
 */
#include "RouteTally.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

// Pairs a counter's name in the nftables table with the label reported for it.
struct Route
{
    const char *counter;
    const char *name;
};

// The rules in start() spell these counter names out again, so a name changed here must change
// there too.
const Route kRoutes[] = {
    {"direct_udp", "UDP"},    {"ice_tcp", "ICE/TCP"},   {"turn_udp", "TURN/UDP"},
    {"turn_tcp", "TURN/TCP"}, {"turn_tls", "TURN/TLS"},
};

QStringList inDoubleNamespace(const QStringList &command)
{
    return QStringList {QStringLiteral("--net=") + qEnvironmentVariable("PLENDIX_MEDIA_DOUBLE_NETNS")} + command;
}

} // namespace

// Feeds the commands to nft on its standard input. True needs a normal exit with code 0 within ten
// seconds; nft's own complaints go to our standard error.
bool RouteTally::nft(const QString &commands) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("nsenter"),
                  inDoubleNamespace({QStringLiteral("nft"), QStringLiteral("-f"), QStringLiteral("-")}));
    process.write(commands.toUtf8());
    // Marks the end of the input, without which nft would go on waiting for more commands.
    process.closeWriteChannel();
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool RouteTally::start(quint16 signallingPort, quint16 controlPort)
{
    const QString device = qEnvironmentVariable("PLENDIX_MEDIA_DOUBLE_DEVICE");
    const QString server = qEnvironmentVariable("PLENDIX_MEDIA_DOUBLE_ADDRESS");
    const QString turn = qEnvironmentVariable("PLENDIX_MEDIA_TURN_ADDRESS");
    // After the firewall (priority 0): what it dropped never reaches here.
    const QString arriving = QStringLiteral("add rule inet routes arrivals iifname \"%1\" ").arg(device);
    // Deleting a table that does not exist is an error, so it is added first. A table left by an
    // earlier run is thus replaced, and counting starts from zero.
    QString commands = QStringLiteral("add table inet routes\ndelete table inet routes\nadd table inet routes\n");
    for (const Route &route : kRoutes) {
        commands += QStringLiteral("add counter inet routes %1\n").arg(QLatin1String(route.counter));
    }
    // Higher priorities run later. The rules below count and give no verdict, so the traffic
    // passes unchanged.
    commands += QStringLiteral("add chain inet routes arrivals { type filter hook input priority 10; }\n");
    commands += arriving + QStringLiteral("ip daddr %1 meta l4proto udp counter name direct_udp\n").arg(server);
    commands += arriving
        + QStringLiteral("ip daddr %1 tcp dport != { %2, %3 } counter name ice_tcp\n")
              .arg(server)
              .arg(signallingPort)
              .arg(controlPort);
    commands += arriving + QStringLiteral("ip daddr %1 udp dport 3478 counter name turn_udp\n").arg(turn);
    commands += arriving + QStringLiteral("ip daddr %1 tcp dport 3478 counter name turn_tcp\n").arg(turn);
    commands += arriving + QStringLiteral("ip daddr %1 tcp dport 443 counter name turn_tls\n").arg(turn);
    if (!nft(commands)) {
        std::fprintf(stderr, "the route counters could not be set up\n");
        return false;
    }
    return true;
}

// A listing that fails or cannot be parsed gives no counters, and so "none", the same as no
// traffic.
QString RouteTally::routes() const
{
    QProcess process;
    process.start(QStringLiteral("nsenter"),
                  inDoubleNamespace({QStringLiteral("nft"), QStringLiteral("-j"), QStringLiteral("list"),
                                     QStringLiteral("counters"), QStringLiteral("table"), QStringLiteral("inet"),
                                     QStringLiteral("routes")}));
    process.waitForFinished(10000);
    QList<QPair<qint64, QString>> bytes;
    qint64 total = 0;
    const QJsonArray listed
        = QJsonDocument::fromJson(process.readAllStandardOutput()).object().value("nftables").toArray();
    // The listing holds other kinds of entry too; those give an empty name, which matches no
    // route.
    for (const QJsonValue &entry : listed) {
        const QJsonObject counter = entry.toObject().value("counter").toObject();
        for (const Route &route : kRoutes) {
            if (counter.value("name").toString() == QLatin1String(route.counter)) {
                const qint64 count = qint64(counter.value("bytes").toDouble());
                bytes.append({count, QString::fromLatin1(route.name)});
                total += count;
            }
        }
    }
    std::sort(bytes.begin(), bytes.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList busy;
    for (const auto &[count, name] : bytes) {
        // With 900, 120 and 80 bytes the total is 1100: 9000 and 1200 reach it, 800 does not, so
        // two routes are named. Without the check on the total, a call with no traffic would name
        // every route, as 0 is at least 0.
        if (total > 0 && count * 10 >= total) {
            busy << name;
        }
    }
    return busy.isEmpty() ? QStringLiteral("none") : busy.join(u'+');
}
