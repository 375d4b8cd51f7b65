#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The JSON bodies the endpoints send. A field that is absent is left out of
// the object: a change carries only what changes, and no null is ever sent.

struct CreateWorkspaceRequest
{
    QString name;
    std::optional<QString> slug;

    QJsonObject toJson() const;
    bool operator==(const CreateWorkspaceRequest &) const = default;
};

struct CreateRoomRequest
{
    QString name;
    QString slug;
    bool isPersistent = true;

    QJsonObject toJson() const;
    bool operator==(const CreateRoomRequest &) const = default;
};

struct UpdateRoomRequest
{
    std::optional<QString> name;
    std::optional<QString> slug;
    std::optional<bool> pinned;

    QJsonObject toJson() const;
    bool operator==(const UpdateRoomRequest &) const = default;
};

struct AvatarRequest
{
    QString dataUrl;

    QJsonObject toJson() const;
    bool operator==(const AvatarRequest &) const = default;
};

struct JoinInstantRoomRequest
{
    QString displayName;

    QJsonObject toJson() const;
    bool operator==(const JoinInstantRoomRequest &) const = default;
};

struct SendMessageRequest
{
    QString body;

    QJsonObject toJson() const;
    bool operator==(const SendMessageRequest &) const = default;
};

struct RoomLockRequest
{
    bool locked = false;

    QJsonObject toJson() const;
    bool operator==(const RoomLockRequest &) const = default;
};
