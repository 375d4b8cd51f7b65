#pragma once

#include "foundation/JsonReader.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// What the service hands out for joining one call: where the media server is,
// the token to connect with, and what the user may do in the room.
struct LiveKitGrant
{
    QString token;
    QString url;
    QString identity;
    QString roomId;
    bool canRecord = false;
    bool canLock = false;
    std::optional<QString> chatToken;
    std::optional<QString> displayName;

    static LiveKitGrant fromJson(const JsonReader &json);
    QJsonObject toJson() const;

    bool operator==(const LiveKitGrant &) const = default;
};
