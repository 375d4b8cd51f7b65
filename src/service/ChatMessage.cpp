#include "ChatMessage.h"

ChatMessage::Wire::Author ChatMessage::Wire::Author::fromJson(const JsonReader &json)
{
    return {
        json.string(QStringLiteral("id")),
        json.optionalString(QStringLiteral("name")),
        json.optionalString(QStringLiteral("avatarUrl")),
    };
}

ChatMessage::Wire ChatMessage::Wire::fromJson(const JsonReader &json)
{
    const auto author = json.optionalObject(QStringLiteral("author"));
    return {
        .id = json.string(QStringLiteral("id")),
        .roomId = json.string(QStringLiteral("roomId")),
        .userId = json.optionalString(QStringLiteral("userId")),
        .authorIdentity = json.string(QStringLiteral("authorIdentity")),
        .body = json.string(QStringLiteral("body")),
        .createdAt = json.date(QStringLiteral("createdAt")),
        .author = author ? std::optional(Author::fromJson(*author)) : std::nullopt,
        .guestName = json.optionalString(QStringLiteral("guestName")),
    };
}

ChatMessage ChatMessage::Wire::message() const
{
    const bool authorHasName = author && author->name;
    return {
        .id = id,
        .authorIdentity = authorIdentity,
        .body = body,
        .createdAt = createdAt,
        .authorName = authorHasName ? author->name : guestName,
        .avatarKey = author ? author->avatarUrl : std::nullopt,
    };
}
