#pragma once

#include "transcripts/TranscriptDetail.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

// What people read of a transcript: speaker turns, elapsed-time labels, the
// call's length and the two texts the user copies. Pure and stateless.
namespace TranscriptText {

// Consecutive speech of one speaker, joined into one paragraph.
struct Turn
{
    qsizetype id = 0;
    QString speakerName;
    qint64 startMs = 0;
    QString text;
    TranscriptDetail::SegmentKind kind = TranscriptDetail::SegmentKind::speech;

    bool operator==(const Turn &) const = default;
};

// The gap every view joins speech across.
constexpr qint64 kTurnGapMilliseconds = 3000;

QList<Turn> turns(const QList<TranscriptDetail::Segment> &segments, qint64 gapMilliseconds);

// "mm:ss" below an hour, "hh:mm:ss" from then on, in ASCII digits.
QString offset(qint64 milliseconds);

std::optional<qint64> durationMinutes(const QDateTime &start, const std::optional<QDateTime> &end);

// A start date as views and copies show it: the abbreviated date and the
// short time in the locale, in the user's time zone.
QString startText(const QDateTime &startedAt, const QLocale &locale);

QString plainText(const TranscriptDetail &detail, const QString &chatLabel, const QLocale &locale);
QString plainText(const TranscriptDetail::Summary &summary, const QString &decisionsLabel,
                  const QString &actionItemsLabel);

} // namespace TranscriptText
