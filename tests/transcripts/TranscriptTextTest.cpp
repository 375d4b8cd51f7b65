/*
 * Checks how a transcript's segments become readable text. The first tests hand lists of segments
 * and a permitted gap to turns(), which sorts by start, joins neighbouring speech of one speaker
 * and numbers the results. Others cover time labels, the length in minutes and the start date in
 * the user's locale and zone. The last ones compare whole plain texts, for a transcript and for
 * its summary, where those pieces come together.
 */
#include "transcripts/TranscriptText.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Segment = TranscriptDetail::Segment;
using Kind = TranscriptDetail::SegmentKind;
using Turn = TranscriptText::Turn;

// The distance between these two does not fit in qint64, so plainly subtracting one from the other
// would overflow.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// An end of nullopt makes turns() measure the next gap from this segment's start.
Segment speech(const char *speaker, qint64 start, std::optional<qint64> end, const char *text)
{
    return {QString::fromUtf8(speaker), start, end, QString::fromUtf8(text), Kind::speech};
}

Segment chat(const char *speaker, qint64 start, const char *text)
{
    return {QString::fromUtf8(speaker), start, std::nullopt, QString::fromUtf8(text), Kind::chat};
}

// The turns as "speaker@start:text" and "(chat)" marks, in order.
QStringList summary(const QList<Turn> &turns)
{
    QStringList lines;
    for (const Turn &turn : turns) {
        // Text and mark go in through one arg() call, which fills both places in a single pass, so
        // a "%4" inside the text would stay as it is.
        lines << QStringLiteral("%1@%2:%3%4")
                     .arg(turn.speakerName)
                     .arg(turn.startMs)
                     .arg(turn.text, turn.kind == Kind::chat ? QStringLiteral("(chat)") : QString());
    }
    return lines;
}

// Speech joins the turn before it when the speaker is the same and its start minus the previous
// end is at most the gap: 4000 - 1000 = 3000 joins, 4001 - 1000 = 3001 splits. The turn keeps the
// start of its first segment.
TEST(TranscriptTurns, JoinSpeechOfOneSpeakerWithinTheGap)
{
    struct Case
    {
        const char *name;
        QList<Segment> segments;
        qint64 gap;
        QStringList turns;
    };
    // One name in two spellings, with a combining accent and with a single precomposed letter:
    // different code points, but canonically equivalent.
    const QString decomposed = QStringLiteral("Jose\u0301");
    const QString composed = QStringLiteral("Jos\u00E9");
    // With a gap of -1, "two" starts 0 ms after "one" ends and splits, while "three" starts 5 ms
    // before "two" ends and joins. In the last row "three" is measured from "two", 3300 - 200 =
    // 3100, and splits although "one" runs until 10000. The sort has to be stable: B and A both
    // start at 50 and keep their given order.
    const Case cases[] = {
        {"empty", {}, 3000, {}},
        {"a gap of exactly 3000 ms merges",
         {speech("A", 0, 1000, "one"), speech("A", 4000, 5000, "two")},
         3000,
         {"A@0:one two"}},
        {"3001 ms splits",
         {speech("A", 0, 1000, "one"), speech("A", 4001, 5000, "two")},
         3000,
         {"A@0:one", "A@4001:two"}},
        {"without an end a segment ends where it starts: 3000 merges",
         {speech("A", 1000, std::nullopt, "one"), speech("A", 4000, std::nullopt, "two")},
         3000,
         {"A@1000:one two"}},
        {"without an end: 3001 splits",
         {speech("A", 1000, std::nullopt, "one"), speech("A", 4001, std::nullopt, "two")},
         3000,
         {"A@1000:one", "A@4001:two"}},
        {"any overlap merges",
         {speech("A", 0, 900000, "long"), speech("A", 10, 20, "inside")},
         3000,
         {"A@0:long inside"}},
        {"A-B-A gives three turns",
         {speech("A", 0, 100, "a1"), speech("B", 100, 200, "b"), speech("A", 200, 300, "a2")},
         3000,
         {"A@0:a1", "B@100:b", "A@200:a2"}},
        {"chat never merges, not even 1 ms apart",
         {chat("A", 0, "c1"), chat("A", 1, "c2"), speech("A", 2, 3, "s")},
         3000,
         {"A@0:c1(chat)", "A@1:c2(chat)", "A@2:s"}},
        {"speech does not take a chat line in",
         {speech("A", 0, 10, "s"), chat("A", 10, "c")},
         3000,
         {"A@0:s", "A@10:c(chat)"}},
        {"a segment without a kind is speech",
         {speech("A", 0, 10, "one"), Segment {"A", 20, 30, "two", std::nullopt}},
         3000,
         {"A@0:one two"}},
        {"names differing in case are two speakers",
         {speech("ana", 0, 10, "one"), speech("Ana", 20, 30, "two")},
         3000,
         {"ana@0:one", "Ana@20:two"}},
        {"equal starts keep the answer's order",
         {speech("B", 50, 60, "b"), speech("A", 50, 60, "a"), speech("C", 10, 20, "c")},
         3000,
         {"C@10:c", "B@50:b", "A@50:a"}},
        {"sorted by start, merging across the given order",
         {speech("A", 6500, 9000, "welcome."), speech("A", 1200, 4000, "Hello everyone")},
         3000,
         {"A@1200:Hello everyone welcome."}},
        {"a negative gap merges overlaps only",
         {speech("A", 0, 10, "one"), speech("A", 10, 20, "two"), speech("A", 15, 30, "three")},
         -1,
         {"A@0:one", "A@10:two three"}},
        {"the previous end is the latest segment's, even when it ends sooner",
         {speech("A", 0, 10000, "one"), speech("A", 100, 200, "two"), speech("A", 3300, 3400, "three")},
         3000,
         {"A@0:one two", "A@3300:three"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Turn> turns = TranscriptText::turns(c.segments, c.gap);
        EXPECT_EQ(summary(turns), c.turns);
        // Ids are positions in the returned list, counted after sorting and merging, so they do
        // not tell which segment a turn came from.
        for (qsizetype index = 0; index < turns.size(); ++index) {
            EXPECT_EQ(turns[index].id, index);
        }
    }
    // Speakers are matched by canonical equivalence, though letter case still counts. The merged
    // turn shows the first segment's spelling, not a normalised one.
    const auto canonical = TranscriptText::turns(
        {Segment {decomposed, 0, 10, "one", std::nullopt}, Segment {composed, 20, 30, "two", std::nullopt}}, 3000);
    ASSERT_EQ(canonical.size(), 1);
    EXPECT_EQ(canonical[0].speakerName, decomposed);
    EXPECT_EQ(canonical[0].text, QStringLiteral("one two"));
}

// The pieces are joined with one space, and trimming touches only the outer ends of the result.
// "Hello" and two spaces therefore shrink to "Hello", while the tab before "c" stays because it
// lies inside the joined text.
TEST(TranscriptTurns, MergingTrimsSpacesAndTabsButNeverLineBreaks)
{
    struct Case
    {
        const char *name;
        const char *first;
        const char *second;
        QString text;
    };
    // U+00A0 and U+3000 count as spaces here but a line feed does not, so QString::trimmed(),
    // which takes all white space, would break the line break rows.
    const Case cases[] = {
        {"two spaces vanish", "Hello", "  ", "Hello"},
        {"a trailing line break stays", "Hello", "there\n", "Hello there\n"},
        {"a leading line break stays", "\nHello", "there", "\nHello there"},
        {"tabs and no-break spaces at the ends go", "\t Hello", "there\u00A0\u3000\t", "Hello there"},
        {"inside nothing changes", "a  b", "\tc", "a  b \tc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto turns = TranscriptText::turns({speech("A", 0, 10, c.first), speech("A", 20, 30, c.second)}, 3000);
        ASSERT_EQ(turns.size(), 1);
        EXPECT_EQ(turns[0].text, c.text);
    }
    // Trimming belongs to merging: a turn made of one segment keeps its outer spaces.
    const auto single = TranscriptText::turns({speech("A", 0, 10, "  kept  ")}, 3000);
    EXPECT_EQ(single[0].text, QStringLiteral("  kept  "));
}

// From kMin to kMax the distance is 2^64 - 1, which wraps to -1 in 64 bits and would look like an
// overlap. It has to count as wider than the gap, even when the gap is kMax.
TEST(TranscriptTurns, TimesNearTheLimitsDoNotOverflowTheGap)
{
    struct Case
    {
        const char *name;
        QList<Segment> segments;
        qint64 gap;
        qsizetype turns;
    };
    // From an end of kMin to a start of 0 the distance is 2^63, one more than the widest gap, so
    // that row splits too. The last two rows test the boundary beside each limit: 3000 apart
    // joins, 3001 apart splits.
    const Case cases[] = {
        {"from the lowest end to the highest start",
         {speech("A", kMin, kMin, "a"), speech("A", kMax, kMax, "b")},
         3000,
         2},
        {"the widest gap still measures", {speech("A", kMin, kMin, "a"), speech("A", kMax, kMax, "b")}, kMax, 2},
        {"a negative end far below", {speech("A", -10, kMin, "a"), speech("A", 0, 0, "b")}, kMax, 2},
        {"the highest times a gap apart",
         {speech("A", kMax - 3000, kMax - 3000, "a"), speech("A", kMax, kMax, "b")},
         3000,
         1},
        {"the lowest times a gap and one apart",
         {speech("A", kMin, kMin, "a"), speech("A", kMin + 3001, kMin, "b")},
         3000,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptText::turns(c.segments, c.gap).size(), c.turns);
    }
}

TEST(TranscriptText, OffsetsAreElapsedTimeLabels)
{
    // Hours appear from 3600000 ms on and have no upper bound. kMax holds 9223372036854775 whole
    // seconds, that is 2562047788015 hours and 775 seconds, hence 12:55. Negative input reads as
    // zero; kMin cannot simply be negated, as qint64 has no positive counterpart for it.
    const struct
    {
        qint64 milliseconds;
        const char *label;
    } cases[] = {
        {0, "00:00"},          {999, "00:00"},
        {59999, "00:59"},      {61000, "01:01"},
        {3599999, "59:59"},    {3600000, "01:00:00"},
        {5400000, "01:30:00"}, {360000000, "100:00:00"},
        {-1, "00:00"},         {-999, "00:00"},
        {-5000, "00:00"},      {-100000, "00:00"},
        {kMin, "00:00"},       {kMax, "2562047788015:12:55"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TranscriptText::offset(c.milliseconds), QLatin1String(c.label)) << c.milliseconds;
    }
}

TEST(TranscriptText, DurationsAreWholeMinutesAndNeverNegative)
{
    const QDateTime start(QDate(2024, 5, 6), QTime(9, 30), Qt::UTC);
    // A missing end gives no duration at all, which is kept apart from the 0 of an end that comes
    // too soon or before the start.
    EXPECT_EQ(TranscriptText::durationMinutes(start, std::nullopt), std::nullopt);
    // Minutes are cut, not rounded: 119000 ms is still 1.
    const struct
    {
        qint64 milliseconds;
        qint64 minutes;
    } cases[] = {{-30000, 0}, {0, 0}, {59000, 0}, {59900, 0}, {60000, 1}, {119000, 1}, {3600000, 60}};
    for (const auto &c : cases) {
        EXPECT_EQ(TranscriptText::durationMinutes(start, start.addMSecs(c.milliseconds)), c.minutes) << c.milliseconds;
    }
}

// Fixes locale and start so that the expected texts do not depend on the machine's settings. The
// header's date comes from startText() itself, so these tests check where it stands; its wording
// is compared with literal texts in the time zone test.
class TranscriptPlainText : public ::testing::Test
{
protected:
    const QLocale locale {QLocale::English, QLocale::UnitedStates};
    // Midday, so that the user's zone never moves it to another day.
    const QDateTime startedAt {QDate(2024, 5, 6), QTime(12, 0), Qt::UTC};

    TranscriptDetail detail(QString roomName, QStringList names, QList<Segment> segments) const
    {
        TranscriptDetail value;
        value.id = QStringLiteral("t1");
        value.roomName = std::move(roomName);
        value.startedAt = startedAt;
        for (const QString &name : names) {
            value.participants.append({std::nullopt, name});
        }
        value.segments = std::move(segments);
        return value;
    }

    QString start() const { return TranscriptText::startText(startedAt, locale); }
};

TEST_F(TranscriptPlainText, TheWorkedExampleReadsLineByLine)
{
    // The segments are given out of order. Once sorted, Ana's at 1200 and 6500 lie 2500 ms apart
    // and join under the gap plainText() applies by itself. Her line at 65000 is a new turn, since
    // Ben comes between.
    const TranscriptDetail example = detail("Design sync", {"Ana", "Ben"},
                                            {
                                                speech("Ana", 65000, 68000, "Let's start."),
                                                Segment {"Ana", 1200, 4000, "Hello everyone", std::nullopt},
                                                speech("Ana", 6500, 9000, "welcome."),
                                                speech("Ben", 9500, std::nullopt, "Hi!"),
                                                Segment {"Ben", 11000, 12000, "link in chat", Kind::chat},
                                            });
    // Labels are cut to whole seconds, so 9500 ms shows as 00:09. The last turn has no line feed
    // after it.
    const QStringList lines {
        "Design sync \u00B7 " + start() + " \u00B7 Ana, Ben",
        "",
        "[00:01] Ana: Hello everyone welcome.",
        "[00:09] Ben: Hi!",
        "[00:11] Ben (chat): link in chat",
        "[01:05] Ana: Let's start.",
    };
    EXPECT_EQ(TranscriptText::plainText(example, "chat", locale), lines.join('\n'));
}

TEST_F(TranscriptPlainText, TheHeaderLeavesOutEmptyPartsAndATranscriptWithoutTurnsEndsInOneLineFeed)
{
    // An empty room or an empty list of people goes together with its separator, but an empty name
    // within the list keeps its place, as in "Ana, , Ben".
    const struct
    {
        const char *name;
        TranscriptDetail detail;
        QString text;
    } cases[] = {
        {"nothing but the start", detail("", {}, {}), start() + "\n"},
        {"room and people", detail("Lab", {"Ana", "Ben"}, {}), "Lab \u00B7 " + start() + " \u00B7 Ana, Ben\n"},
        {"an empty name still counts", detail("Lab", {"Ana", "", "Ben"}, {}),
         "Lab \u00B7 " + start() + " \u00B7 Ana, , Ben\n"},
        {"one turn", detail("Lab", {}, {speech("Ana", 0, 1, "Hi")}), "Lab \u00B7 " + start() + "\n\n[00:00] Ana: Hi"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptText::plainText(c.detail, "chat", locale), c.text);
    }
}

TEST_F(TranscriptPlainText, TheStartIsAnAbbreviatedDateAndAShortTimeInTheUsersZone)
{
    const QByteArray savedZone = qgetenv("TZ");
    // Nine hours ahead of UTC: 20:30 UTC on the sixth is 05:30 on the seventh.
    qputenv("TZ", "Asia/Tokyo");
    // The expected texts show the seventh only if startText() converts this UTC time to the local
    // zone before formatting it.
    const QDateTime evening(QDate(2024, 5, 6), QTime(20, 30), Qt::UTC);
    const struct
    {
        QLocale locale;
        QString text;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "May 7, 2024 5:30 AM"},
        {QLocale(QLocale::German, QLocale::Germany), "7. Mai 2024 05:30"},
        {QLocale(QLocale::French, QLocale::France), "7 mai 2024 05:30"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "2024\u5E745\u67087\u65E5 5:30"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TranscriptText::startText(evening, c.locale), c.text) << c.locale.name().toStdString();
    }
    // TZ belongs to the whole process, so it is put back for later tests. A null value means it
    // was unset before, which differs from set but empty.
    savedZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", savedZone);
}

TEST(TranscriptSummaryText, TheWorkedExampleAndItsHeadings)
{
    // An action item with nullopt for a name prints its task alone, without a colon.
    TranscriptDetail::Summary example {
        "Weekly sync",
        "Plans for May.",
        {{"Launch", {"Date set", "Docs due"}}},
        {"Ship on Friday"},
        {{QStringLiteral("Ana"), "Write notes"}, {std::nullopt, "Book room"}},
    };
    const QStringList lines {
        "Weekly sync",
        "",
        "Plans for May.",
        "",
        "Launch",
        "- Date set",
        "- Docs due",
        "",
        "Decisions",
        "- Ship on Friday",
        "",
        "Action items",
        "- Ana: Write notes",
        "- Book room",
    };
    EXPECT_EQ(TranscriptText::plainText(example, "Decisions", "Action items"), lines.join('\n'));

    // Title and second field keep their lines when empty, hence four line feeds between "T" and
    // "Bare". A section without points still shows its heading, while empty decisions drop theirs.
    // An empty name is not a missing one: it leaves the colon, as in "- : Tidy".
    TranscriptDetail::Summary partial {"T", "", {{"Bare", {}}}, {}, {{QStringLiteral(""), "Tidy"}}};
    EXPECT_EQ(TranscriptText::plainText(partial, "Decisions", "Action items"),
              QStringLiteral("T\n\n\n\nBare\n\nAction items\n- : Tidy"));
    partial.actionItems.clear();
    partial.decisions = {"Go"};
    EXPECT_EQ(TranscriptText::plainText(partial, "Decisions", "Action items"),
              QStringLiteral("T\n\n\n\nBare\n\nDecisions\n- Go"));
    // Even an empty summary has three lines, the empty title, a blank one and the empty second
    // field, which makes two line feeds.
    EXPECT_EQ(TranscriptText::plainText(TranscriptDetail::Summary {}, "Decisions", "Action items"),
              QStringLiteral("\n\n"));
}

} // namespace
