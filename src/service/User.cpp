#include "User.h"

#include "JsonWriter.h"

User User::fromJson(const JsonReader &json)
{
    return {
        .id = json.string(QStringLiteral("id")),
        .email = json.string(QStringLiteral("email")),
        .name = json.optionalString(QStringLiteral("name")),
        .avatarUrl = json.optionalString(QStringLiteral("avatarUrl")),
        .verifiedAt = json.optionalDate(QStringLiteral("verifiedAt")),
        .createdAt = json.date(QStringLiteral("createdAt")),
    };
}

QJsonObject User::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("email"), email},
        {QStringLiteral("createdAt"), JsonWriter::formatDate(createdAt)},
    };
    JsonWriter::insertIfPresent(object, QStringLiteral("name"), name);
    JsonWriter::insertIfPresent(object, QStringLiteral("avatarUrl"), avatarUrl);
    if (verifiedAt) {
        object.insert(QStringLiteral("verifiedAt"), JsonWriter::formatDate(*verifiedAt));
    }
    return object;
}
