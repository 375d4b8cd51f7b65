/*
 * Prints one table row per network condition and client, summing up a list of calls as
 * "median/worst" cells. Each column is described by a Figure, which says how to read a value from
 * a call, scale it and tell which end is worst. valuesOf gathers the values for a column, cell
 * sorts and reduces them, and number formats the result. There are two tables, one for general
 * quality and one for getting through a firewall, each with its own header function whose column
 * widths must match its row function.
 */
#include "ConditionSummary.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

// Stands for an event that did not happen. Being infinite, it sorts after every real time and so
// becomes the worst value where higher is worse.
constexpr double kNever = std::numeric_limits<double>::infinity();

enum class Worse {
    higher,
    lower,
};

struct Figure
{
    const char *heading;
    Worse worse;
    // Applied only when printing, so sorting and averaging use raw values: 0.001 turns
    // milliseconds into seconds, 100 a fraction into a percentage.
    double scale;
    int decimals;
    // An empty result leaves the call out of the column, while kNever keeps it in as a bad value.
    std::function<std::optional<double>(const CallFigures &)> value;
    // When false, calls that did not start are skipped before value is asked.
    bool overEveryCall = false;
};

// A missing time becomes kNever, not an empty result, so the call still weighs on the median and
// the worst.
std::optional<double> time(std::optional<qint64> milliseconds)
{
    return milliseconds ? std::optional<double>(double(*milliseconds)) : kNever;
}

// The order here is the column order in both the header and the rows. Headings longer than 15
// characters would push the columns out of line.
const Figure kFigures[] = {
    {"first picture s", Worse::higher, 0.001, 1, [](const CallFigures &c) { return time(c.firstPicture); }, true},
    {"first sound s", Worse::higher, 0.001, 1, [](const CallFigures &c) { return time(c.firstSound); }, true},
    {"heard %", Worse::lower, 100, 1, [](const CallFigures &c) { return c.heard; }},
    {"silent %", Worse::higher, 100, 1, [](const CallFigures &c) { return c.silent; }},
    {"concealed %", Worse::higher, 100, 1, [](const CallFigures &c) { return c.concealed; }},
    {"frames/s", Worse::lower, 1, 1, [](const CallFigures &c) { return c.framesPerSecond; }},
    {"freeze s", Worse::higher, 0.001, 2, [](const CallFigures &c) { return double(c.longestFreeze); }},
    {"width", Worse::lower, 1, 0, [](const CallFigures &c) { return c.medianWidth; }},
    {"full size %", Worse::lower, 100, 1, [](const CallFigures &c) { return c.fullSize; }},
};
const Figure kBackAfter {"back after s", Worse::higher, 0.001, 2,
                         [](const CallFigures &c) { return time(c.backAfter); }};

QString number(double value, const Figure &figure)
{
    return std::isinf(value) ? QStringLiteral("never") : QString::number(value * figure.scale, 'f', figure.decimals);
}

// "median/worst" of the values, or "n/a" when there are none; a value that
// never came sorts after every other and is no number to average.
QString cell(QList<double> values, const Figure &figure)
{
    if (values.isEmpty()) {
        return QStringLiteral("n/a");
    }
    // For 1200, 1800 and never, the middle is 1800 and the last is never, which prints as
    // "1.8/never" in seconds with one decimal. For 1200 and never, the upper middle is infinite,
    // so the median is "never" too.
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    const double median = values.size() % 2 == 1 || std::isinf(values.at(middle))
        ? values.at(middle)
        : (values.at(middle - 1) + values.at(middle)) / 2;
    const double worst = figure.worse == Worse::higher ? values.last() : values.first();
    return number(median, figure) + u'/' + number(worst, figure);
}

// Joined means both picture and sound have come, so the later one counts: 1800 and 2300 ms give
// 2.3 s. A call lacking either is left out, not counted as never.
const Figure kJoin {"join s", Worse::higher, 0.001, 1, [](const CallFigures &c) -> std::optional<double> {
                        if (!c.started || !c.firstPicture || !c.firstSound) {
                            return std::nullopt;
                        }
                        return double(std::max(*c.firstPicture, *c.firstSound));
                    }};
// Covers calls that did not start as well; those that did not give up add no value, so the cell is
// "n/a" if none did.
const Figure kGaveUp {"gave up s",
                      Worse::higher,
                      0.001,
                      1,
                      [](const CallFigures &c) -> std::optional<double> {
                          return c.gaveUpAfter ? std::optional<double>(double(*c.gaveUpAfter)) : std::nullopt;
                      },
                      true};

// "NAME COUNT, ..." of the texts given, the commonest first.
QString tally(const QStringList &texts)
{
    QMap<QString, int> counts;
    for (const QString &text : texts) {
        ++counts[text];
    }
    QList<QPair<int, QString>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        sorted.append({it.value(), it.key()});
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList parts;
    for (const auto &[count, text] : sorted) {
        parts << QStringLiteral("%1 %2").arg(text).arg(count);
    }
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

QList<double> valuesOf(const QList<CallFigures> &calls, const Figure &figure)
{
    QList<double> values;
    for (const CallFigures &call : calls) {
        if (!call.started && !figure.overEveryCall) {
            continue;
        }
        if (const std::optional<double> value = figure.value(call)) {
            values.append(*value);
        }
    }
    return values;
}

} // namespace

void ConditionSummary::printHeader()
{
    std::printf("%-24s %-10s %7s", "condition", "client", "failed");
    for (const Figure &figure : kFigures) {
        std::printf(" %15s", figure.heading);
    }
    std::printf(" %15s\n", kBackAfter.heading);
    std::printf("%-24s %-10s %7s", "", "", "starts");
    // Runs once more than there are entries in kFigures, for the kBackAfter column.
    for (qsizetype i = 0; i <= qsizetype(std::size(kFigures)); ++i) {
        std::printf(" %15s", "median/worst");
    }
    std::printf("\n");
}

void ConditionSummary::print(const char *condition, const char *client, bool blackout) const
{
    const auto failed
        = std::count_if(m_calls.cbegin(), m_calls.cend(), [](const CallFigures &c) { return !c.started; });
    std::printf("%-24s %-10s %7s", condition, client,
                qPrintable(QStringLiteral("%1/%2").arg(failed).arg(m_calls.size())));
    for (const Figure &figure : kFigures) {
        std::printf(" %15s", qPrintable(cell(valuesOf(m_calls, figure), figure)));
    }
    // Without a blackout there is nothing to come back from, and kBackAfter would show missing
    // times as "never", hence the dash. The qPrintable text lives only until the end of this
    // printf statement.
    std::printf(" %15s", blackout ? qPrintable(cell(valuesOf(m_calls, kBackAfter), kBackAfter)) : "-");
    // These errors are not part of m_calls, so the failed count and its total leave them out.
    if (m_errors > 0) {
        std::printf("  (%d more went wrong: see the logs)", m_errors);
    }
    std::printf("\n");
    // Pushes the row out at once even when stdout is buffered into a file or pipe.
    std::fflush(stdout);
}

void ConditionSummary::printFirewallHeader()
{
    std::printf("\n%-24s %-10s %9s %12s %-22s %-14s %12s  %s\n", "condition", "client", "connected", "join s",
                "media went by", "TLS first", "gave up s", "the later person was told");
    std::printf("%-24s %-10s %9s %12s %-22s %-14s %12s\n", "", "", "both ways", "median/max", "(calls)",
                "16 03 / conns", "median/max");
}

void ConditionSummary::printThroughFirewall(const char *condition, const char *client) const
{
    const auto connected
        = std::count_if(m_calls.cbegin(), m_calls.cend(), [](const CallFigures &c) { return c.started; });
    QStringList routes;
    QStringList told;
    int connections = 0;
    int handshakes = 0;
    for (const CallFigures &call : m_calls) {
        if (call.started) {
            routes << call.route;
        }
        if (!call.gaveUpHow.isEmpty()) {
            // The cut comes before the tally, so messages that share their first 60 characters are
            // counted as one.
            told << call.gaveUpHow.left(60);
        }
        connections += call.tlsConnections;
        handshakes += call.tlsHandshakes;
    }
    // Sums over all calls, started or not; the dash avoids showing "0/0" when there were no
    // connections.
    const QString tls
        = connections > 0 ? QStringLiteral("%1/%2").arg(handshakes).arg(connections) : QStringLiteral("-");
    std::printf("%-24s %-10s %9s %12s %-22s %-14s %12s  %s", condition, client,
                qPrintable(QStringLiteral("%1/%2").arg(connected).arg(m_calls.size())),
                qPrintable(cell(valuesOf(m_calls, kJoin), kJoin)), qPrintable(tally(routes)), qPrintable(tls),
                qPrintable(cell(valuesOf(m_calls, kGaveUp), kGaveUp)), qPrintable(tally(told)));
    if (m_errors > 0) {
        std::printf("  (%d more went wrong: see the logs)", m_errors);
    }
    std::printf("\n");
    std::fflush(stdout);
}
