#pragma once

#include "foundation/JsonReader.h"
#include "transcripts/Transcript.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One transcript in full, as the detail answer carries it. It has no
// workspace, status or summary flag: views take those from the Transcript
// that was opened.
struct TranscriptDetail
{
    // A text the client does not know reads as pending: a summary that is not
    // ready yet, rather than a failed answer.
    enum class SummaryStatus { pending, ready, failed, disabled };
    enum class SegmentKind { speech, chat };

    struct Topic
    {
        QString heading;
        QStringList points;

        static Topic fromJson(const JsonReader &json);
        bool operator==(const Topic &) const = default;
    };

    struct ActionItem
    {
        std::optional<QString> owner;
        QString text;

        static ActionItem fromJson(const JsonReader &json);
        bool operator==(const ActionItem &) const = default;
    };

    // Every member may be missing or null and then takes its empty default;
    // one of the wrong type still fails.
    struct Summary
    {
        QString title;
        QString overview;
        QList<Topic> topics;
        QStringList decisions;
        QList<ActionItem> actionItems;

        static Summary fromJson(const JsonReader &json);
        bool operator==(const Summary &) const = default;
    };

    // Times are whole milliseconds from the start of the call.
    struct Segment
    {
        QString speakerName;
        qint64 startMs = 0;
        std::optional<qint64> endMs;
        QString text;
        std::optional<SegmentKind> kind;

        static Segment fromJson(const JsonReader &json);
        bool operator==(const Segment &) const = default;
    };

    QString id;
    QString roomName;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    QList<Transcript::Participant> participants;
    bool downloadable = false;
    SummaryStatus summaryStatus = SummaryStatus::pending;
    std::optional<Summary> summary;
    std::optional<QString> summaryError;
    QList<Segment> segments;

    static TranscriptDetail fromJson(const JsonReader &json);
    bool operator==(const TranscriptDetail &) const = default;

    static SummaryStatus summaryStatusFromText(const QString &text);
    static std::optional<SegmentKind> segmentKindFromRawValue(const QString &text);
};
