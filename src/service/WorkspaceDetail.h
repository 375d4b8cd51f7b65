#pragma once

#include "foundation/JsonReader.h"

#include <QList>
#include <QString>

// A member's role; the declaration order is the order of rights, so roles
// compare with < and >=.
enum class WorkspaceRole { member, admin, owner };

QString toText(WorkspaceRole role);
// Exactly "MEMBER", "ADMIN" or "OWNER"; anything else fails to decode.
WorkspaceRole workspaceRoleFromJson(const JsonReader &json, const QString &key);

// One workspace with its memberships. The service lists the signed-in user's
// own membership first, which is how the user's role is known.
struct WorkspaceDetail
{
    struct Membership
    {
        WorkspaceRole role = WorkspaceRole::member;

        static Membership fromJson(const JsonReader &json);
        bool operator==(const Membership &) const = default;
    };

    QString id;
    QString name;
    QString slug;
    QList<Membership> members;

    static WorkspaceDetail fromJson(const JsonReader &json);
    bool operator==(const WorkspaceDetail &) const = default;
};
