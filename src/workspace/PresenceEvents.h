#pragma once

#include "foundation/DecodingError.h"
#include "foundation/JsonReader.h"
#include "service/ChatMessage.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The payloads of the events the service sends over the presence channel,
// each read from the event's parsed "data".
namespace PresenceEvents {

// "room:lock"
struct RoomLock
{
    QString roomId;
    bool locked = false;

    static RoomLock fromJson(const JsonReader &reader);
};

// "chat:cleared"
struct ChatCleared
{
    QString roomId;

    static ChatCleared fromJson(const JsonReader &reader);
};

// "message:new"
struct NewMessage
{
    QString roomId;
    ChatMessage::Wire message;

    static NewMessage fromJson(const JsonReader &reader);
};

// "chat:typing"
struct Typing
{
    QString roomId;
    QString userId;
    QString name;

    bool operator==(const Typing &) const = default;
    static Typing fromJson(const JsonReader &reader);
};

// "room:knock"
struct Knock
{
    QString roomId;
    QString userId;
    std::optional<QString> name;

    bool operator==(const Knock &) const = default;
    static Knock fromJson(const JsonReader &reader);
};

// "room:knock:answered"
struct KnockAnswered
{
    QString roomId;
    QString userId;
    bool approved = false;

    bool operator==(const KnockAnswered &) const = default;
    static KnockAnswered fromJson(const JsonReader &reader);
};

// "summary:exported"
struct SummaryExported
{
    QString sessionId;
    QString service;
    std::optional<QString> roomName;
    std::optional<QString> title;
    std::optional<QString> url;

    bool operator==(const SummaryExported &) const = default;
    static SummaryExported fromJson(const JsonReader &reader);
};

// The payload in the data, or nothing when it does not read as one: such an
// event is dropped without a trace.
template<typename Payload> std::optional<Payload> read(const QJsonValue &data)
{
    if (!data.isObject()) {
        return std::nullopt;
    }
    try {
        return Payload::fromJson(JsonReader(data.toObject()));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace PresenceEvents
