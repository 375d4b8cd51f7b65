/*
 * Maps a workspace to and from a JSON object with the same keys both ways; fromJson fills the
 * struct by position, so its order must follow the member declarations.
 */
#include "service/Workspace.h"

#include "foundation/JsonWriter.h"

Workspace Workspace::fromJson(const JsonReader &json)
{
    return {
        json.string(QStringLiteral("id")),
        json.string(QStringLiteral("name")),
        json.string(QStringLiteral("slug")),
        json.date(QStringLiteral("createdAt")),
    };
}

QJsonObject Workspace::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("slug"), slug},
        {QStringLiteral("createdAt"), JsonWriter::formatDate(createdAt)},
    };
}
