/*
 * Describes the networks a call can run on and carries out the changes some of them make while the
 * call goes on. What holds from the start becomes command-line options, which the caller passes to
 * impaired-network before the call's process exists. Inside that process a NetworkChanges object
 * runs impaired-network again for each later change, as a child process set off by timers. Nothing
 * here blocks, so changes happen only while the caller keeps the event loop running. callJoining()
 * comes first and spanStarting() when measuring begins; failures are kept for the caller to read
 * at the end.
 */
#include "NetworkConditions.h"

#include <QDateTime>
#include <QProcess>

#include <array>

using namespace std::chrono_literals;

namespace {

// A burst must stay shorter than the interval, or the command ending one would cut into the next.
// At 30 % for 2 s in every 10 s the loss averages 6 %.
constexpr auto kBurstEvery = 10s;
constexpr auto kBurstLength = 2s;
constexpr int kBurstLoss = 30;
// Counted from the start of the span: the cap is down from 5 s to 12 s, which leaves 8 s of the
// default 20 s to see the recovery.
constexpr auto kCapFallsAfter = 5s;
constexpr auto kCapFallsFor = 7s;
const char *const kFallenRate = "150kbit";
constexpr auto kBlackoutAfter = 6s;
constexpr auto kBlackoutLength = 3s;

using Change = NetworkCondition::Change;
using Offer = NetworkCondition::Offer;
// Behind a firewall a call is about getting through: a short span shows the
// media flows once it has.
constexpr auto kThroughFirewallSpan = 3s;

// The first entries are positional and follow the struct's field order. Keys must be unique, as
// the first match wins, and free of commas, at which the command line splits them. Firewalled
// conditions stay together, since each kind of table prints its header only once.
const std::array kConditions {
    NetworkCondition {"none", "no impairment"},
    NetworkCondition {"uplink-2", "2 % uplink loss", 2, true},
    NetworkCondition {"loss-5", "5 % loss", 5},
    // Long enough for an estimate that mistakes random loss for a full path
    // to give the picture's size away.
    NetworkCondition {"loss-5-long", "5 % loss, 5 minutes", 5, false, "", Change::none, 300s},
    NetworkCondition {"loss-10", "10 % loss", 10},
    NetworkCondition {"bursts", "30 % loss bursts", 0, false, "", Change::bursts},
    NetworkCondition {"cap-300", "300 kbit/s cap", 0, false, "300kbit"},
    NetworkCondition {"cap-fall", "cap 600-150-600 kbit/s", 0, false, "600kbit", Change::fallingCap},
    NetworkCondition {"udp-blackout", "3 s UDP blackout", 0, false, "", Change::udpBlackout},
    NetworkCondition {"blackout", "3 s full blackout", 0, false, "", Change::fullBlackout},
    NetworkCondition {.key = "udp-blocked-ice-tcp",
                      .name = "UDP blocked, ICE/TCP",
                      .span = kThroughFirewallSpan,
                      .firewall = "udp-blocked",
                      .offer = Offer::iceTcp},
    NetworkCondition {.key = "udp-blocked-turn",
                      .name = "UDP blocked, TURN",
                      .span = kThroughFirewallSpan,
                      .firewall = "udp-blocked",
                      .offer = Offer::turn},
    NetworkCondition {.key = "tls-only",
                      .name = "only TLS on 443",
                      .span = kThroughFirewallSpan,
                      .firewall = "tls-only",
                      .offer = Offer::iceTcpAndTurn},
    NetworkCondition {.key = "tls-only-self-signed",
                      .name = "only TLS, self-signed",
                      .span = kThroughFirewallSpan,
                      .firewall = "tls-only",
                      .offer = Offer::iceTcpAndTurn,
                      .certificate = NetworkCondition::Certificate::selfSigned},
    NetworkCondition {.key = "nothing-through",
                      .name = "UDP blocked, no way out",
                      .span = kThroughFirewallSpan,
                      .firewall = "udp-blocked"},
};

QStringList loss(int percent, bool allTraffic = false)
{
    QStringList arguments {QStringLiteral("--set-loss"), QString::number(percent)};
    if (allTraffic) {
        arguments << QStringLiteral("--all-traffic");
    }
    return arguments;
}

QStringList rate(const char *rate)
{
    return {QStringLiteral("--set-rate"), QString::fromLatin1(rate)};
}

} // namespace

QStringList NetworkCondition::impairment() const
{
    // In this member `loss` and `rate` are the fields, not the helper functions above. Loss is
    // passed even when 0, so cap-300 gives --loss 0 --rate 300kbit.
    QStringList arguments {QStringLiteral("--loss"), QString::number(loss)};
    if (uplinkOnly) {
        arguments << QStringLiteral("--uplink-only");
    }
    if (*rate) {
        arguments << QStringLiteral("--rate") << QString::fromLatin1(rate);
    }
    if (isFirewalled()) {
        arguments << QStringLiteral("--firewall") << QString::fromLatin1(firewall);
    }
    return arguments;
}

std::span<const NetworkCondition> NetworkCondition::all()
{
    return kConditions;
}

// The match is exact; an unknown key gives null. The pointer is into the static table and stays
// valid.
const NetworkCondition *NetworkCondition::named(const QString &key)
{
    for (const NetworkCondition &condition : kConditions) {
        if (key == QLatin1String(condition.key)) {
            return &condition;
        }
    }
    return nullptr;
}

// Only a reference to the condition is kept, so it must outlive this object.
NetworkChanges::NetworkChanges(const NetworkCondition &condition)
    : m_condition(condition)
{
    m_bursts.setInterval(kBurstEvery);
    connect(&m_bursts, &QTimer::timeout, this, &NetworkChanges::burst);
}

void NetworkChanges::burst()
{
    change(loss(kBurstLoss));
    after(kBurstLength, loss(0));
}

void NetworkChanges::callJoining()
{
    if (m_condition.change == Change::bursts) {
        m_bursts.start();
        // The timer first fires after a whole interval, so without this call the join would see no
        // loss for 10 s.
        burst();
    }
}

void NetworkChanges::spanStarting()
{
    const bool allTraffic = m_condition.change == Change::fullBlackout;
    switch (m_condition.change) {
    case Change::fallingCap:
        after(kCapFallsAfter, rate(kFallenRate));
        // Both waits start now, hence the sum: the condition's own rate returns at 12 s.
        after(kCapFallsAfter + kCapFallsFor, rate(m_condition.rate));
        break;
    case Change::udpBlackout:
    case Change::fullBlackout:
        after(kBlackoutAfter, loss(100, allTraffic));
        // The time is taken once the command has succeeded, not at the planned 9 s, so recovery is
        // not counted from too early.
        after(kBlackoutAfter + kBlackoutLength, loss(0), [this] { m_backAt = QDateTime::currentMSecsSinceEpoch(); });
        break;
    case Change::none:
    case Change::bursts: break;
    }
}

void NetworkChanges::change(const QStringList &arguments, const std::function<void()> &then)
{
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, &QProcess::finished, this,
            [this, process, arguments, then](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                if (status != QProcess::NormalExit || code != 0) {
                    m_failure = QStringLiteral("impaired-network %1 failed").arg(arguments.join(u' '));
                    return;
                }
                if (then) {
                    then();
                }
            });
    // A process that never started emits no finished(), so it is cleaned up here; a crash reaches
    // the handler above.
    connect(process, &QProcess::errorOccurred, this, [this, process, arguments](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
            m_failure = QStringLiteral("impaired-network %1 did not start").arg(arguments.join(u' '));
        }
    });
    process->start(qEnvironmentVariable("PLENDIX_IMPAIRED_NETWORK"), arguments);
}

void NetworkChanges::after(std::chrono::milliseconds wait, const QStringList &arguments,
                           const std::function<void()> &then)
{
    QTimer::singleShot(wait, this, [this, arguments, then] { change(arguments, then); });
}
