/*
 * Builds the JSON object for each request body, writing plain fields unconditionally and passing
 * optional ones through JsonWriter::insertIfPresent.
 */
#include "service/RequestBodies.h"

#include "foundation/JsonWriter.h"

QJsonObject CreateWorkspaceRequest::toJson() const
{
    QJsonObject object {{QStringLiteral("name"), name}};
    JsonWriter::insertIfPresent(object, QStringLiteral("slug"), slug);
    return object;
}

QJsonObject CreateRoomRequest::toJson() const
{
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("slug"), slug},
        {QStringLiteral("isPersistent"), isPersistent},
    };
}

QJsonObject UpdateRoomRequest::toJson() const
{
    // Starts empty because each field is optional. With only pinned set to false the result is
    // {"pinned": false}: a false that is present is a change, unlike an absent value. With nothing
    // set the object stays empty.
    QJsonObject object;
    JsonWriter::insertIfPresent(object, QStringLiteral("name"), name);
    JsonWriter::insertIfPresent(object, QStringLiteral("slug"), slug);
    JsonWriter::insertIfPresent(object, QStringLiteral("pinned"), pinned);
    return object;
}

QJsonObject AvatarRequest::toJson() const
{
    return {{QStringLiteral("dataUrl"), dataUrl}};
}

QJsonObject JoinInstantRoomRequest::toJson() const
{
    return {{QStringLiteral("displayName"), displayName}};
}

QJsonObject SendMessageRequest::toJson() const
{
    return {{QStringLiteral("body"), body}};
}

QJsonObject RoomLockRequest::toJson() const
{
    return {{QStringLiteral("locked"), locked}};
}
