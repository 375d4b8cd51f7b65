/*
 * Converts a transcript list entry between JSON and the Transcript struct. Both directions use the
 * same member names, and the status goes through one table, so what toJson writes matches what
 * fromJson looks for. A member added to the struct has to be added to both.
 */
#include "transcripts/Transcript.h"

#include "foundation/EnumerationText.h"
#include "foundation/JsonWriter.h"

#include <QJsonArray>

namespace {

struct StatusText
{
    Transcript::Status status;
    const char *text;
};

// Searched by text when reading and by value when writing. A new status needs a row here, or its
// text is not recognised and rawValue returns an empty string for it.
constexpr StatusText kStatusTexts[] = {
    {Transcript::Status::inProgress, "IN_PROGRESS"},
    {Transcript::Status::completed, "COMPLETED"},
    {Transcript::Status::failed, "FAILED"},
};

} // namespace

Transcript::Participant Transcript::Participant::fromJson(const JsonReader &json)
{
    // Filled by position, so the order must stay that of the struct's fields.
    return {json.optionalString(QStringLiteral("userId")), json.string(QStringLiteral("name"))};
}

QJsonObject Transcript::Participant::toJson() const
{
    QJsonObject object {{QStringLiteral("name"), name}};
    JsonWriter::insertIfPresent(object, QStringLiteral("userId"), userId);
    return object;
}

Transcript Transcript::fromJson(const JsonReader &json)
{
    // Designated initializers must follow the order in which the struct declares its fields;
    // reordering one means reordering the other.
    return {
        .id = json.string(QStringLiteral("id")),
        .workspaceId = json.string(QStringLiteral("workspaceId")),
        .roomName = json.string(QStringLiteral("roomName")),
        .status = readRequiredEnumeration(json, QStringLiteral("status"), &statusFromRawValue),
        .startedAt = json.date(QStringLiteral("startedAt")),
        .endedAt = json.optionalDate(QStringLiteral("endedAt")),
        .participants = json.list<Participant>(QStringLiteral("participants"), &Participant::fromJson),
        .downloadable = json.boolean(QStringLiteral("downloadable")),
        .hasSummary = json.boolean(QStringLiteral("hasSummary")),
    };
}

QJsonObject Transcript::toJson() const
{
    QJsonArray people;
    for (const Participant &participant : participants) {
        people.append(participant.toJson());
    }
    QJsonObject object {
        {QStringLiteral("id"), id},
        {QStringLiteral("workspaceId"), workspaceId},
        {QStringLiteral("roomName"), roomName},
        {QStringLiteral("status"), rawValue(status)},
        {QStringLiteral("startedAt"), JsonWriter::formatDate(startedAt)},
        {QStringLiteral("participants"), people},
        {QStringLiteral("downloadable"), downloadable},
        {QStringLiteral("hasSummary"), hasSummary},
    };
    // A call without an end leaves the member out altogether instead of writing a null.
    if (endedAt) {
        object.insert(QStringLiteral("endedAt"), JsonWriter::formatDate(*endedAt));
    }
    return object;
}

// The comparison is case-sensitive: "COMPLETED" gives completed, "completed" gives nullopt.
std::optional<Transcript::Status> Transcript::statusFromRawValue(const QString &text)
{
    for (const StatusText &entry : kStatusTexts) {
        if (text == QLatin1String(entry.text)) {
            return entry.status;
        }
    }
    return std::nullopt;
}

QString Transcript::rawValue(Status status)
{
    for (const StatusText &entry : kStatusTexts) {
        if (entry.status == status) {
            return QLatin1String(entry.text);
        }
    }
    return {};
}
