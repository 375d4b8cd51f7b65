/*
 * Turns the measured calls into lines of Markdown and joins them into one text. A call's persons
 * are first picked by client and flattened into a Pooled, whose lists the small helpers above the
 * tables reduce to a mean, a median, a spread or a range of sizes. Both tables and the list of
 * checks work from such pools, so a figure is reduced the same way wherever it appears. No state
 * is kept between the functions: each gets the calls and returns finished lines.
 */
#include "TeamCallTable.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// The mean CPU per person in a call of six may reach this many times the mean in a call of two:
// 0.50 cores for two allow 0.65 for six.
constexpr double kTeamCpuAllowance = 1.3;
// Inclusive floor for the slowest camera in a call of eight.
constexpr double kLeastFramesPerSecond = 15;
// Bubbles up to and including this side, in pixels, have their received sizes checked against
// kSmallLayer.
constexpr int kSmallBubble = 140;
const QSize kSmallLayer {320, 180};

QString number(double value, int decimals = 2)
{
    return QString::number(value, 'f', decimals);
}

// Takes its list by value, since it sorts it: the caller's order stays as it was. An empty list
// gives 0.
double median(QList<double> values)
{
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    // With an even count the two middle values are averaged: 10, 20, 30, 40 has middle = 2 and
    // gives (20 + 30) / 2 = 25.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double mean(const QList<double> &values)
{
    double sum = 0;
    for (const double value : values) {
        sum += value;
    }
    // The test for an empty list keeps 0 / 0, which is not a number, out of the tables.
    return values.isEmpty() ? 0 : sum / double(values.size());
}

// "mean (least–most)", or the value alone when there is one.
QString spread(const QList<double> &values, int decimals = 2)
{
    if (values.size() == 1) {
        return number(values.front(), decimals);
    }
    // Needs at least one value, as both iterators are dereferenced below. summaryTable skips a
    // client without persons before it gets here. The values 0.4, 0.5 and 0.9 come out as "0.60
    // (0.40–0.90)".
    const auto [least, most] = std::minmax_element(values.cbegin(), values.cend());
    return QStringLiteral("%1 (%2–%3)")
        .arg(number(mean(values), decimals), number(*least, decimals), number(*most, decimals));
}

QString sizeText(QSize size)
{
    return size.isEmpty() ? QStringLiteral("none") : QStringLiteral("%1×%2").arg(size.width()).arg(size.height());
}

int area(QSize size)
{
    // A default QSize is -1 by -1, whose plain product would be 1 and so rank above a true zero;
    // empty sizes count as 0 instead.
    return size.isEmpty() ? 0 : size.width() * size.height();
}

QString sizesText(QList<QSize> sizes)
{
    if (sizes.isEmpty()) {
        return QStringLiteral("none");
    }
    // Ordered by area, so the ends are the smallest and the largest picture: 640×360 and 320×180
    // give "320×180–640×360", while equal ends give a single size.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return area(a) < area(b); });
    return sizes.front() == sizes.back() ? sizeText(sizes.front())
                                         : QStringLiteral("%1–%2").arg(sizeText(sizes.front()), sizeText(sizes.back()));
}

QList<TeamPersonResult> personsOf(const TeamCallResult &call, TeamClient client)
{
    QList<TeamPersonResult> persons;
    std::copy_if(call.persons.cbegin(), call.persons.cend(), std::back_inserter(persons),
                 [client](const TeamPersonResult &person) { return person.client == client; });
    return persons;
}

// Figures of several persons side by side. The first three lists have one entry per person, the
// last two one per received camera, so their lengths differ: three persons who each receive two
// cameras make 3 and 6 entries. The camera lists can be empty even when there are persons.
struct Pooled
{
    QList<double> cores;
    QList<double> memory;
    QList<double> downlink;
    QList<double> framesPerSecond; // every camera every person received
    QList<QSize> sizes;

    double worstFramesPerSecond() const
    {
        // Without a camera the worst rate is 0, which fails the floor in checks rather than
        // passing unnoticed.
        return framesPerSecond.isEmpty() ? 0 : *std::min_element(framesPerSecond.cbegin(), framesPerSecond.cend());
    }

    QSize largestSize() const
    {
        return sizes.isEmpty()
            ? QSize()
            : *std::max_element(sizes.cbegin(), sizes.cend(), [](QSize a, QSize b) { return area(a) < area(b); });
    }
};

// Keeps the order of the persons and weighs every camera alike, so a person who receives more
// cameras counts for more in the median frame rate.
Pooled pool(const QList<TeamPersonResult> &persons)
{
    Pooled pooled;
    for (const TeamPersonResult &person : persons) {
        pooled.cores.append(person.cores);
        pooled.memory.append(person.memoryMebibytes);
        pooled.downlink.append(person.downlinkKilobits);
        for (const ReceivedCamera &camera : person.received) {
            pooled.framesPerSecond.append(camera.framesPerSecond);
            pooled.sizes.append(camera.size);
        }
    }
    return pooled;
}

QString coresText(const TeamCallResult &call)
{
    return QStringLiteral("%1%2")
        .arg(call.cores)
        .arg(call.doubleSharesCores ? QStringLiteral(", shared with the double") : QString());
}

QString summaryTable(const QList<TeamCallResult> &calls)
{
    QStringList lines {
        QStringLiteral(
            "| people | call | client | bubble | people's cores | CPU per person, cores | memory (PSS), MiB | "
            "received size | fps per remote, median / worst | downlink, kbit/s | double's CPU | load |"),
        QStringLiteral("|---|---|---|---|---|---|---|---|---|---|---|---|")};
    for (const TeamCallResult &call : calls) {
        // A call with persons of both clients gets two lines, one for each, with the same
        // call-wide columns.
        for (const TeamClient client : {TeamClient::plendix, TeamClient::sdk}) {
            const QList<TeamPersonResult> persons = personsOf(call, client);
            if (persons.isEmpty()) {
                continue;
            }
            const Pooled pooled = pool(persons);
            // There are 13 placeholders for 12 columns, as median and worst share a cell. Each arg
            // call fills the lowest numbers still open, so the values have to be given in the
            // order of their placeholders.
            lines.append(QStringLiteral("| %1 | %2 | %3 | %4 px | %5 | %6 | %7 | %8 | %9 / %10 | %11 | %12 | %13 |")
                             .arg(call.people)
                             .arg(call.name, nameOf(client))
                             .arg(call.bubbleSide)
                             .arg(coresText(call), spread(pooled.cores), spread(pooled.memory, 0),
                                  sizesText(pooled.sizes), number(median(pooled.framesPerSecond), 1),
                                  number(pooled.worstFramesPerSecond(), 1), spread(pooled.downlink, 0),
                                  number(call.doubleCores))
                             .arg(call.load));
        }
    }
    return lines.join(u'\n');
}

QString personTable(const QList<TeamCallResult> &calls)
{
    QStringList lines {QStringLiteral("| people | call | person | CPU, cores | memory (PSS), MiB | received size | "
                                      "fps per remote, median / worst | downlink, kbit/s |"),
                       QStringLiteral("|---|---|---|---|---|---|---|---|")};
    for (const TeamCallResult &call : calls) {
        for (const TeamPersonResult &person : call.persons) {
            // A pool of one person, so median and worst are taken over the cameras this person
            // received.
            const Pooled pooled = pool({person});
            lines.append(QStringLiteral("| %1 | %2 | %3 (%4) | %5 | %6 | %7 | %8 / %9 | %10 |")
                             .arg(call.people)
                             .arg(call.name, person.identity, nameOf(person.client), number(person.cores),
                                  number(person.memoryMebibytes, 0), sizesText(pooled.sizes),
                                  number(median(pooled.framesPerSecond), 1), number(pooled.worstFramesPerSecond(), 1))
                             .arg(number(person.downlinkKilobits, 0)));
        }
    }
    return lines.join(u'\n');
}

// The pooled figures of one client in the calls of that many people where
// all are of one client; nothing when no such call was measured.
std::optional<Pooled> alike(const QList<TeamCallResult> &calls, int people, TeamClient client)
{
    for (const TeamCallResult &call : calls) {
        const QList<TeamPersonResult> persons = personsOf(call, client);
        // Equal counts mean that nobody in the call used another client: five of six persons are
        // not enough. The first call that fits is taken and later ones are not merged into it, so
        // the order of the calls matters when several have the same size and client.
        if (call.people == people && persons.size() == call.persons.size()) {
            return pool(persons);
        }
    }
    return std::nullopt;
}

QString verdict(bool holds)
{
    return holds ? QStringLiteral("holds") : QStringLiteral("does not hold");
}

// A comparison gets a line only when the calls it needs were measured, so the result can be empty.
// The first part compares calls with each other, the loop at the end judges each call by itself.
QStringList checks(const QList<TeamCallResult> &calls)
{
    QStringList lines;
    const std::optional<Pooled> plendixOfTwo = alike(calls, 2, TeamClient::plendix);
    const std::optional<Pooled> plendixOfSix = alike(calls, 6, TeamClient::plendix);
    const std::optional<Pooled> sdkOfSix = alike(calls, 6, TeamClient::sdk);
    if (plendixOfSix && sdkOfSix) {
        const double ours = mean(plendixOfSix->cores);
        const double theirs = mean(sdkOfSix->cores);
        // The verdict uses the unrounded means: 0.652 against 0.650 prints as 0.65 ≤ 0.65 and
        // still does not hold.
        lines.append(QStringLiteral("- 6 people: CPU per Plendix person %1 ≤ the SDK's %2: %3")
                         .arg(number(ours), number(theirs), verdict(ours <= theirs)));
        const double ourDownlink = mean(plendixOfSix->downlink);
        const double theirDownlink = mean(sdkOfSix->downlink);
        lines.append(QStringLiteral("- 6 people: downlink per Plendix person %1 kbit/s ≤ the SDK's %2: %3")
                         .arg(number(ourDownlink, 0), number(theirDownlink, 0), verdict(ourDownlink <= theirDownlink)));
    }
    if (plendixOfTwo && plendixOfSix) {
        const double allowed = kTeamCpuAllowance * mean(plendixOfTwo->cores);
        const double ours = mean(plendixOfSix->cores);
        lines.append(QStringLiteral("- 6 people: CPU per Plendix person %1 ≤ %2 × its 2-person %3 = %4: %5")
                         .arg(number(ours), number(kTeamCpuAllowance, 1), number(mean(plendixOfTwo->cores)),
                              number(allowed), verdict(ours <= allowed)));
    }
    for (const TeamCallResult &call : calls) {
        // Given only this call and its own number of people, alike comes down to one question: are
        // all its persons Plendix ones? Mixed and SDK calls are passed over.
        const std::optional<Pooled> plendix = alike({call}, call.people, TeamClient::plendix);
        if (!plendix) {
            continue;
        }
        if (call.people == 8) {
            // Only adds a remark that helps to read a low frame rate, such as 6 cores for 8
            // people; the verdict stays the same.
            const bool corePerPerson = call.cores >= call.people;
            lines.append(
                QStringLiteral(
                    "- 8 people (the people's cores: %1): the worst camera any Plendix person received came at "
                    "%2 fps (≥ %3): %4%5")
                    .arg(coresText(call), number(plendix->worstFramesPerSecond(), 1), number(kLeastFramesPerSecond, 0),
                         verdict(plendix->worstFramesPerSecond() >= kLeastFramesPerSecond),
                         corePerPerson ? QString() : QStringLiteral(" (fewer cores than people)")));
        }
        // Independent of the test above: a call of eight with small bubbles gets both lines.
        if (call.bubbleSide <= kSmallBubble) {
            // Chosen by area but judged by each side: 180×320 has the area of 320×180, yet its
            // height of 320 exceeds 180 and the check does not hold.
            const QSize largest = plendix->largestSize();
            lines.append(
                QStringLiteral("- %1 people, %2-px bubbles: the largest size a Plendix person mostly "
                               "received of a camera was %3 (≤ %4): %5")
                    .arg(call.people)
                    .arg(call.bubbleSide)
                    .arg(sizeText(largest), sizeText(kSmallLayer),
                         verdict(largest.width() <= kSmallLayer.width() && largest.height() <= kSmallLayer.height())));
        }
    }
    return lines;
}

} // namespace

QString teamCallTable(const QList<TeamCallResult> &calls)
{
    // The empty string becomes a blank line between the tables. Without it Markdown would read the
    // second table's header as another row of the first.
    QStringList parts {summaryTable(calls), QString(), personTable(calls)};
    const QStringList compared = checks(calls);
    if (!compared.isEmpty()) {
        parts.append(QString());
        parts.append(compared);
    }
    return parts.join(u'\n');
}
