#pragma once

#include "JsonReader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The signed-in person, as the service describes the account.
struct User
{
    QString id;
    QString email;
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
    std::optional<QDateTime> verifiedAt;
    QDateTime createdAt;

    static User fromJson(const JsonReader &json);
    QJsonObject toJson() const;

    bool operator==(const User &) const = default;
};
