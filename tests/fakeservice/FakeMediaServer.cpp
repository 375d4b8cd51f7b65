/*
 * Builds the access token a client presents to the media server: header and claims become compact
 * JSON, each is base64url-encoded, and the two, joined by a dot, are signed with HMAC-SHA256 under
 * the API secret.
 */
#include "fakeservice/FakeMediaServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

namespace {

QByteArray base64Url(const QByteArray &bytes)
{
    // JWT parts use the URL alphabet without padding: the single byte 0xFF gives "_w", where plain
    // base64 gives "/w==".
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString FakeMediaServer::signToken(const QString &identity, const QString &name, const QString &roomId,
                                   const QString &metadata, const QDateTime &now) const
{
    // JWT times are whole seconds. Issued at 1000, a token has nbf and iat 1000 and exp 1000 +
    // 21600 = 22600.
    const qint64 issuedAt = now.toSecsSinceEpoch();
    const QJsonObject header {{QStringLiteral("alg"), QStringLiteral("HS256")},
                              {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject video {
        {QStringLiteral("roomJoin"), true},       {QStringLiteral("room"), roomId},
        {QStringLiteral("canPublish"), true},     {QStringLiteral("canSubscribe"), true},
        {QStringLiteral("canPublishData"), true},
    };
    const QJsonObject claims {
        {QStringLiteral("iss"), apiKey},
        {QStringLiteral("sub"), identity},
        {QStringLiteral("name"), name},
        {QStringLiteral("metadata"), metadata},
        {QStringLiteral("nbf"), issuedAt},
        {QStringLiteral("iat"), issuedAt},
        {QStringLiteral("exp"), issuedAt + kTokenLifetimeSeconds},
        {QStringLiteral("video"), video},
    };
    const QByteArray signingInput = base64Url(compactJson(header)) + '.' + base64Url(compactJson(claims));
    // The signature covers the encoded text, not the JSON, so the very same signingInput has to go
    // into the token.
    const QByteArray signature
        = QMessageAuthenticationCode::hash(signingInput, apiSecret.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + base64Url(signature));
}
