#pragma once

#include "foundation/JsonReader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One room of a workspace. `locked` keeps absent apart from false: the
// service may not report the lock with every room.
struct Room
{
    QString id;
    QString workspaceId;
    QString name;
    QString slug;
    bool isPersistent = true;
    std::optional<QString> inviteCode;
    std::optional<QDateTime> expiresAt;
    std::optional<QDateTime> pinnedAt;
    std::optional<bool> locked;
    QDateTime createdAt;

    bool isPinned() const { return pinnedAt.has_value(); }

    static Room fromJson(const JsonReader &json);
    QJsonObject toJson() const;

    bool operator==(const Room &) const = default;
};
