#pragma once

#include "foundation/JsonReader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One workspace the user belongs to; lists of workspaces are keyed by id.
struct Workspace
{
    QString id;
    QString name;
    QString slug;
    QDateTime createdAt;

    static Workspace fromJson(const JsonReader &json);
    QJsonObject toJson() const;

    bool operator==(const Workspace &) const = default;
};
