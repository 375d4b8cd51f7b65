/*
 * Decodes the full transcript answer from the top down: TranscriptDetail::fromJson reads its own
 * members and hands nested objects to the fromJson of Summary, Segment and Participant, and
 * Summary does the same for its topics and action items. Each level gets its own JsonReader. Lists
 * of plain strings have no nested reader, so texts and memberPath build the path of each element
 * themselves.
 */
#include "transcripts/TranscriptDetail.h"

#include "foundation/EnumerationText.h"

namespace {

// Each element is read with its own path, so the third item under "summary.decisions" is read as
// "summary.decisions[2]".
QStringList texts(const QJsonArray &array, const QString &codingPath)
{
    QStringList items;
    items.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index) {
        items.append(JsonReader::stringValue(array.at(index), QStringLiteral("%1[%2]").arg(codingPath).arg(index)));
    }
    return items;
}

// At the top level the path is empty and the key stands alone, which avoids a leading dot.
QString memberPath(const JsonReader &json, const QString &key)
{
    return json.codingPath().isEmpty() ? key : json.codingPath() + QLatin1Char('.') + key;
}

// The list is decoded only when the key is there; otherwise the result is empty. An entry that is
// present still goes through decode, so its own rules apply.
template<typename T>
QList<T> optionalList(const JsonReader &json, const QString &key, const std::function<T(const JsonReader &)> &decode)
{
    return json.contains(key) ? json.list<T>(key, decode) : QList<T>();
}

} // namespace

TranscriptDetail::Topic TranscriptDetail::Topic::fromJson(const JsonReader &json)
{
    const QString points = QStringLiteral("points");
    // Unlike the members of Summary, both of these are read with the required forms: a topic
    // without points is not given an empty list.
    return {json.string(QStringLiteral("heading")), texts(json.array(points), memberPath(json, points))};
}

TranscriptDetail::ActionItem TranscriptDetail::ActionItem::fromJson(const JsonReader &json)
{
    return {json.optionalString(QStringLiteral("owner")), json.string(QStringLiteral("text"))};
}

TranscriptDetail::Summary TranscriptDetail::Summary::fromJson(const JsonReader &json)
{
    const QString decisions = QStringLiteral("decisions");
    return {
        .title = json.optionalString(QStringLiteral("title")).value_or(QString()),
        .overview = json.optionalString(QStringLiteral("overview")).value_or(QString()),
        .topics = optionalList<Topic>(json, QStringLiteral("topics"), &Topic::fromJson),
        .decisions = texts(json.optionalArray(decisions).value_or(QJsonArray()), memberPath(json, decisions)),
        .actionItems = optionalList<ActionItem>(json, QStringLiteral("actionItems"), &ActionItem::fromJson),
    };
}

// The kind may end up empty, because segmentKindFromRawValue gives nullopt for a text it does not
// know.
TranscriptDetail::Segment TranscriptDetail::Segment::fromJson(const JsonReader &json)
{
    return {
        .speakerName = json.string(QStringLiteral("speakerName")),
        .startMs = json.integer(QStringLiteral("startMs")),
        .endMs = json.optionalInteger(QStringLiteral("endMs")),
        .text = json.string(QStringLiteral("text")),
        .kind = readEnumeration(json, QStringLiteral("kind"), &segmentKindFromRawValue),
    };
}

TranscriptDetail TranscriptDetail::fromJson(const JsonReader &json)
{
    // Kept as an optional reader so that Summary::fromJson runs only when there is an object to
    // read. The summary is decoded independently of summaryStatus, so views cannot infer one from
    // the other.
    const auto summary = json.optionalObject(QStringLiteral("summary"));
    return {
        .id = json.string(QStringLiteral("id")),
        .roomName = json.string(QStringLiteral("roomName")),
        .startedAt = json.date(QStringLiteral("startedAt")),
        .endedAt = json.optionalDate(QStringLiteral("endedAt")),
        .participants
        = json.list<Transcript::Participant>(QStringLiteral("participants"), &Transcript::Participant::fromJson),
        .downloadable = json.boolean(QStringLiteral("downloadable")),
        .summaryStatus = summaryStatusFromText(json.string(QStringLiteral("summaryStatus"))),
        .summary = summary ? std::optional(Summary::fromJson(*summary)) : std::nullopt,
        .summaryError = json.optionalString(QStringLiteral("summaryError")),
        .segments = json.list<Segment>(QStringLiteral("segments"), &Segment::fromJson),
    };
}

// Texts are matched exactly, so "ready" in lower case reads as pending. A status added to the
// enumeration needs a branch here, or its text falls through to pending without any sign.
TranscriptDetail::SummaryStatus TranscriptDetail::summaryStatusFromText(const QString &text)
{
    if (text == QLatin1String("READY")) {
        return SummaryStatus::ready;
    }
    if (text == QLatin1String("FAILED")) {
        return SummaryStatus::failed;
    }
    if (text == QLatin1String("DISABLED")) {
        return SummaryStatus::disabled;
    }
    return SummaryStatus::pending;
}

// Has no fallback kind, unlike the summary status: an unknown text stays distinguishable from both
// speech and chat.
std::optional<TranscriptDetail::SegmentKind> TranscriptDetail::segmentKindFromRawValue(const QString &text)
{
    if (text == QLatin1String("SPEECH")) {
        return SegmentKind::speech;
    }
    if (text == QLatin1String("CHAT")) {
        return SegmentKind::chat;
    }
    return std::nullopt;
}
