#include "ChatMessage.h"

ChatMessage::Wire::Author ChatMessage::Wire::Author::fromJson(const JsonReader &reader)
{
    return {reader.string(QStringLiteral("id")), reader.optionalString(QStringLiteral("name")),
            reader.optionalString(QStringLiteral("avatarUrl"))};
}

ChatMessage::Wire ChatMessage::Wire::fromJson(const JsonReader &reader)
{
    const auto author = reader.optionalObject(QStringLiteral("author"));
    return {reader.string(QStringLiteral("id")),
            reader.string(QStringLiteral("roomId")),
            reader.optionalString(QStringLiteral("userId")),
            reader.string(QStringLiteral("authorIdentity")),
            reader.string(QStringLiteral("body")),
            reader.date(QStringLiteral("createdAt")),
            author ? std::optional(Author::fromJson(*author)) : std::nullopt,
            reader.optionalString(QStringLiteral("guestName"))};
}

// A named author wins over the guest name; the avatar only ever comes from
// the author.
ChatMessage ChatMessage::Wire::message() const
{
    const std::optional<QString> name = author && author->name ? author->name : guestName;
    return {id, authorIdentity, body, createdAt, name, author ? author->avatarUrl : std::nullopt};
}
