#pragma once

#include "foundation/JsonReader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The signed-in person, as the service describes them.
struct User
{
    // How dates are written: the service's ISO-8601 texts, or the numbers of
    // the session's own cache of the user (seconds with their fraction since
    // 2001-01-01 00:00:00 UTC).
    enum class DateCoding { iso8601, secondsSinceReferenceDate };

    QString id;
    QString email;
    std::optional<QString> name;
    std::optional<QString> avatarUrl; // held as text; views turn it into an address
    std::optional<QDateTime> verifiedAt;
    QDateTime createdAt;

    // The name when it holds more than spaces and tabs (shown untrimmed),
    // else the e-mail address up to its first "@".
    QString displayName() const;

    // Strict: "id", "email" and "createdAt" are required; throws DecodingError.
    static User fromJson(const JsonReader &reader, DateCoding dates = DateCoding::iso8601);
    // Absent optional members are left out.
    QJsonObject toJson(DateCoding dates = DateCoding::iso8601) const;

    // Dates equal when they denote the same instant.
    bool operator==(const User &) const = default;
};
