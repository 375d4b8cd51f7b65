/*
 * Turns the JSON object of a presence event into its typed payload. Each fromJson looks its
 * members up by key and fills the struct by position, so the order inside the braces has to follow
 * the order of the fields in the header: swapping two texts would still compile. A DecodingError
 * thrown on the way is caught by read() in the header, which then yields no payload.
 */
#include "workspace/PresenceEvents.h"

namespace PresenceEvents {

RoomLock RoomLock::fromJson(const JsonReader &reader)
{
    return {reader.string(QStringLiteral("roomId")), reader.boolean(QStringLiteral("locked"))};
}

ChatCleared ChatCleared::fromJson(const JsonReader &reader)
{
    return {reader.string(QStringLiteral("roomId"))};
}

NewMessage NewMessage::fromJson(const JsonReader &reader)
{
    // The nested message has a reader of its own; a DecodingError from it costs the whole event,
    // not just the message.
    return {reader.string(QStringLiteral("roomId")),
            ChatMessage::Wire::fromJson(reader.object(QStringLiteral("message")))};
}

Typing Typing::fromJson(const JsonReader &reader)
{
    return {reader.string(QStringLiteral("roomId")), reader.string(QStringLiteral("userId")),
            reader.string(QStringLiteral("name"))};
}

Knock Knock::fromJson(const JsonReader &reader)
{
    return {reader.string(QStringLiteral("roomId")), reader.string(QStringLiteral("userId")),
            reader.optionalString(QStringLiteral("name"))};
}

KnockAnswered KnockAnswered::fromJson(const JsonReader &reader)
{
    return {reader.string(QStringLiteral("roomId")), reader.string(QStringLiteral("userId")),
            reader.boolean(QStringLiteral("approved"))};
}

SummaryExported SummaryExported::fromJson(const JsonReader &reader)
{
    return {reader.string(QStringLiteral("sessionId")), reader.string(QStringLiteral("service")),
            reader.optionalString(QStringLiteral("roomName")), reader.optionalString(QStringLiteral("title")),
            reader.optionalString(QStringLiteral("url"))};
}

} // namespace PresenceEvents
