/*
 * Turns a transcript's segments and summary into the text people read and copy. turns() sorts the
 * segments by start time and folds neighbouring speech of one speaker into paragraphs; plainText()
 * for a whole transcript puts a header above those turns and labels them through offset(). The
 * summary overload lays out its own sections and shares only the line joining. The functions keep
 * no state between calls, and the caller passes in the locale and the translated labels.
 */
#include "transcripts/TranscriptText.h"

#include "foundation/Whitespace.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

using Segment = TranscriptDetail::Segment;
using SegmentKind = TranscriptDetail::SegmentKind;

// The same name can arrive as one accented code point or as a letter plus a combining accent;
// normalizing both sides makes the two forms equal. Case and spacing still count.
bool sameSpeaker(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// Whether start - previousEnd <= gap, without a subtraction that can overflow
// for times near the limits of 64 bits.
bool withinGap(qint64 start, qint64 previousEnd, qint64 gap)
{
    if (start < previousEnd) {
        return true;
    }
    // A negative gap has to be turned away before the cast: -1 would become the largest unsigned
    // value and let everything through.
    if (gap < 0) {
        return false;
    }
    // Here start is not before previousEnd, so the unsigned difference is exact over the whole
    // 64-bit range. With a gap of 3000, 5000 after 2000 still fits and 5001 does not.
    return static_cast<quint64>(start) - static_cast<quint64>(previousEnd) <= static_cast<quint64>(gap);
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Qt has no medium date style: the long one without its weekday, with the
// month abbreviated.
QString abbreviatedDateFormat(const QLocale &locale)
{
    // The first branch takes a leading weekday with the punctuation after it, the second a
    // trailing one with the punctuation before it: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy",
    // then "MMM d, yyyy". A day number of one or two d's stays.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|\\s*[,.]?\\s*d{4}"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return format.trimmed();
}

QString joinNonEmpty(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty()) {
            kept.append(part);
        }
    }
    return kept.join(separator);
}

} // namespace

QList<TranscriptText::Turn> TranscriptText::turns(const QList<Segment> &segments, qint64 gapMilliseconds)
{
    QList<Segment> sorted = segments;
    // Stable, so segments that start at the same millisecond keep the order they came in.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Segment &a, const Segment &b) { return a.startMs < b.startMs; });
    QList<Turn> result;
    qint64 previousEnd = 0;
    for (const Segment &segment : std::as_const(sorted)) {
        const SegmentKind kind = segment.kind.value_or(SegmentKind::speech);
        // Only the latest turn can grow, so a chat message between two pieces of speech splits
        // them even when the speaker and the gap would allow a join.
        const bool merges = !result.isEmpty() && result.last().kind == SegmentKind::speech
            && kind == SegmentKind::speech && sameSpeaker(segment.speakerName, result.last().speakerName)
            && withinGap(segment.startMs, previousEnd, gapMilliseconds);
        if (merges) {
            Turn &last = result.last();
            last.text = trimSpacesAndTabs(last.text + QLatin1Char(' ') + segment.text);
        } else {
            // The id is the turn's index in the result. A joined turn keeps the name and start of
            // its first segment.
            result.append({result.size(), segment.speakerName, segment.startMs, segment.text, kind});
        }
        // A segment without an end counts as ending where it starts, so the next gap is measured
        // from there.
        previousEnd = segment.endMs.value_or(segment.startMs);
    }
    return result;
}

QString TranscriptText::offset(qint64 milliseconds)
{
    // Part seconds are dropped and negative times show as "00:00". 3599999 ms gives "59:59" and
    // 3600000 ms gives "01:00:00".
    const qint64 seconds = std::max<qint64>(0, milliseconds / 1000);
    if (seconds < 3600) {
        return twoDigits(seconds / 60) + QLatin1Char(':') + twoDigits(seconds % 60);
    }
    return twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds % 3600 / 60) + QLatin1Char(':')
        + twoDigits(seconds % 60);
}

std::optional<qint64> TranscriptText::durationMinutes(const QDateTime &start, const std::optional<QDateTime> &end)
{
    if (!end) {
        return std::nullopt;
    }
    // Whole minutes, rounded down: 119999 ms is 1. An end before the start gives 0, while a
    // missing end gives no value at all.
    return std::max<qint64>(0, start.msecsTo(*end) / 60000);
}

QString TranscriptText::startText(const QDateTime &startedAt, const QLocale &locale)
{
    // Converted before it is split, since the local date can differ from the UTC one.
    const QDateTime local = startedAt.toLocalTime();
    return locale.toString(local.date(), abbreviatedDateFormat(locale)) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QString TranscriptText::plainText(const TranscriptDetail &detail, const QString &chatLabel, const QLocale &locale)
{
    QStringList names;
    for (const Transcript::Participant &participant : detail.participants) {
        names.append(participant.name);
    }
    const QString header
        = joinNonEmpty({detail.roomName, startText(detail.startedAt, locale), names.join(QStringLiteral(", "))},
                       QStringLiteral(" \u00B7 "));
    QStringList lines {header, QString()};
    for (const Turn &turn : turns(detail.segments, kTurnGapMilliseconds)) {
        const QString speaker = turn.kind == SegmentKind::chat
            ? turn.speakerName + QStringLiteral(" (") + chatLabel + QLatin1Char(')')
            : turn.speakerName;
        lines.append(QLatin1Char('[') + offset(turn.startMs) + QStringLiteral("] ") + speaker + QStringLiteral(": ")
                     + turn.text);
    }
    return lines.join(QLatin1Char('\n'));
}

// A blank line goes before each section. Decisions and action items lose their label too when they
// are empty, while a topic without points keeps its heading.
QString TranscriptText::plainText(const TranscriptDetail::Summary &summary, const QString &decisionsLabel,
                                  const QString &actionItemsLabel)
{
    const QString bullet = QStringLiteral("- ");
    QStringList lines {summary.title, QString(), summary.overview};
    for (const TranscriptDetail::Topic &topic : summary.topics) {
        lines << QString() << topic.heading;
        for (const QString &point : topic.points) {
            lines << bullet + point;
        }
    }
    if (!summary.decisions.isEmpty()) {
        lines << QString() << decisionsLabel;
        for (const QString &decision : summary.decisions) {
            lines << bullet + decision;
        }
    }
    if (!summary.actionItems.isEmpty()) {
        lines << QString() << actionItemsLabel;
        for (const TranscriptDetail::ActionItem &item : summary.actionItems) {
            lines << (item.owner ? bullet + *item.owner + QStringLiteral(": ") + item.text : bullet + item.text);
        }
    }
    return lines.join(QLatin1Char('\n'));
}
