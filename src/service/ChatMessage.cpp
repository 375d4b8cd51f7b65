/*
 * Moves chat messages between the service's JSON record, the bytes participants send each other
 * and ChatMessage itself. A service record goes through Wire::fromJson and then message(). A
 * message for the channel goes out through encodedForChannel() and is read back by decode(), which
 * takes the sender's identity as an argument because the bytes don't hold it.
 */
#include "service/ChatMessage.h"

#include "foundation/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Written by encodedForChannel() and checked by decode(), so both ends agree on one value.
const QString kChatType = QStringLiteral("chat");

} // namespace

ChatMessage::Wire::Author ChatMessage::Wire::Author::fromJson(const JsonReader &json)
{
    // Filled by position, so the order must follow the fields of Author; name and avatarUrl have
    // the same type, and swapping them would still compile.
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
    // Tests that a name is present, not that it has text: an author without a name falls back to
    // guestName, but an empty name still wins over it. The avatar doesn't depend on this and comes
    // from the author either way.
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

ChatMessage::Payload ChatMessage::Payload::fromJson(const JsonReader &json)
{
    return {
        .type = json.string(QStringLiteral("type")),
        .id = json.string(QStringLiteral("id")),
        .body = json.string(QStringLiteral("body")),
        .createdAt = json.date(QStringLiteral("createdAt")),
    };
}

QByteArray ChatMessage::encodedForChannel() const
{
    const QJsonObject object {
        {QStringLiteral("type"), kChatType},
        {QStringLiteral("id"), id},
        {QStringLiteral("body"), body},
        {QStringLiteral("createdAt"), JsonWriter::formatDate(createdAt)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ChatMessage> ChatMessage::decode(const QByteArray &bytes, const QString &senderIdentity)
{
    std::optional<Payload> payload;
    try {
        // Only a DecodingError turns into "no message"; any other exception passes to the caller.
        payload = Payload::fromJson(JsonReader::fromDocument(bytes));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
    // The payload is always set here, since the catch above returns. A body of spaces alone isn't
    // empty and is accepted.
    if (payload->type != kChatType || payload->body.isEmpty()) {
        return std::nullopt;
    }
    return ChatMessage {
        .id = payload->id,
        .authorIdentity = senderIdentity,
        .body = payload->body,
        .createdAt = payload->createdAt,
        .authorName = std::nullopt,
        .avatarKey = std::nullopt,
    };
}
