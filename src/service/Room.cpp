/*
 * Converts a room between the service's JSON and the Room struct. Both directions use the same
 * keys, and toJson() turns dates into text with JsonWriter::formatDate before they go into the
 * object.
 */
#include "service/Room.h"

#include "foundation/JsonWriter.h"

namespace {

// Keeps an absent date absent instead of formatting an invalid one, so expiresAt and pinnedAt can
// go through insertIfPresent just like inviteCode.
std::optional<QString> formatted(const std::optional<QDateTime> &date)
{
    return date ? std::optional(JsonWriter::formatDate(*date)) : std::nullopt;
}

} // namespace

Room Room::fromJson(const JsonReader &json)
{
    // The lock state is read as optional, so a room whose record doesn't give it stays distinct
    // from one reported as unlocked; toJson() keeps that difference.
    return {
        .id = json.string(QStringLiteral("id")),
        .workspaceId = json.string(QStringLiteral("workspaceId")),
        .name = json.string(QStringLiteral("name")),
        .slug = json.string(QStringLiteral("slug")),
        .isPersistent = json.boolean(QStringLiteral("isPersistent")),
        .inviteCode = json.optionalString(QStringLiteral("inviteCode")),
        .expiresAt = json.optionalDate(QStringLiteral("expiresAt")),
        .pinnedAt = json.optionalDate(QStringLiteral("pinnedAt")),
        .locked = json.optionalBoolean(QStringLiteral("locked")),
        .createdAt = json.date(QStringLiteral("createdAt")),
    };
}

QJsonObject Room::toJson() const
{
    QJsonObject object {
        {QStringLiteral("id"), id},
        {QStringLiteral("workspaceId"), workspaceId},
        {QStringLiteral("name"), name},
        {QStringLiteral("slug"), slug},
        {QStringLiteral("isPersistent"), isPersistent},
        {QStringLiteral("createdAt"), JsonWriter::formatDate(createdAt)},
    };
    JsonWriter::insertIfPresent(object, QStringLiteral("inviteCode"), inviteCode);
    JsonWriter::insertIfPresent(object, QStringLiteral("expiresAt"), formatted(expiresAt));
    JsonWriter::insertIfPresent(object, QStringLiteral("pinnedAt"), formatted(pinnedAt));
    JsonWriter::insertIfPresent(object, QStringLiteral("locked"), locked);
    return object;
}
