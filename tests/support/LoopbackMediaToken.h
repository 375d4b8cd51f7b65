#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

// The access token of a call on the in-process media server. As a real
// server reads its participant from the token, so does this one: the claims
// travel readable, since nothing here is secret.
struct LoopbackMediaToken
{
    QString identity {};
    QString name {};
    QString roomId {};

    QString encoded() const
    {
        const QJsonObject claims {
            {QStringLiteral("identity"), identity},
            {QStringLiteral("name"), name},
            {QStringLiteral("roomId"), roomId},
        };
        const QByteArray json = QJsonDocument(claims).toJson(QJsonDocument::Compact);
        return kPrefix
            + QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

    // None when the text is no such token.
    static std::optional<LoopbackMediaToken> decode(const QString &token)
    {
        if (!token.startsWith(kPrefix)) {
            return std::nullopt;
        }
        const QByteArray json = QByteArray::fromBase64(token.mid(kPrefix.size()).toLatin1(),
                                                       QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        const QJsonDocument document = QJsonDocument::fromJson(json);
        if (!document.isObject()) {
            return std::nullopt;
        }
        const QJsonObject claims = document.object();
        return LoopbackMediaToken {.identity = claims.value(QStringLiteral("identity")).toString(),
                                   .name = claims.value(QStringLiteral("name")).toString(),
                                   .roomId = claims.value(QStringLiteral("roomId")).toString()};
    }

private:
    static inline const QString kPrefix = QStringLiteral("loopback.");
};
