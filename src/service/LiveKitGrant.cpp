/*
 * Reads a call grant from the service's JSON and writes it back under the same keys, so a key
 * changed in one direction must change in the other.
 */
#include "service/LiveKitGrant.h"

#include "foundation/JsonWriter.h"

LiveKitGrant LiveKitGrant::fromJson(const JsonReader &json)
{
    return {
        .token = json.string(QStringLiteral("token")),
        .url = json.string(QStringLiteral("url")),
        .identity = json.string(QStringLiteral("identity")),
        .roomId = json.string(QStringLiteral("roomId")),
        .canRecord = json.boolean(QStringLiteral("canRecord")),
        .canLock = json.boolean(QStringLiteral("canLock")),
        .chatToken = json.optionalString(QStringLiteral("chatToken")),
        .displayName = json.optionalString(QStringLiteral("displayName")),
    };
}

QJsonObject LiveKitGrant::toJson() const
{
    // Both permissions are written even when false, because fromJson() reads them as plain
    // booleans; only chatToken and displayName, which it reads as optional, may be left out.
    QJsonObject object {
        {QStringLiteral("token"), token},         {QStringLiteral("url"), url},
        {QStringLiteral("identity"), identity},   {QStringLiteral("roomId"), roomId},
        {QStringLiteral("canRecord"), canRecord}, {QStringLiteral("canLock"), canLock},
    };
    JsonWriter::insertIfPresent(object, QStringLiteral("chatToken"), chatToken);
    JsonWriter::insertIfPresent(object, QStringLiteral("displayName"), displayName);
    return object;
}
