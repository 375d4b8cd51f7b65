/*
 * Converts the authentication bodies: answers are read member by member through a JsonReader,
 * requests are written as flat JSON objects. The token keys are shared constants, so the refresh
 * token is read and sent back under the same name.
 */
#include "service/AuthModels.h"

namespace {
const QString kAccessToken = QStringLiteral("accessToken");
const QString kRefreshToken = QStringLiteral("refreshToken");
} // namespace

TokenPair TokenPair::fromJson(const JsonReader &reader)
{
    return TokenPair {reader.string(kAccessToken), reader.string(kRefreshToken)};
}

AuthResponse AuthResponse::fromJson(const JsonReader &reader)
{
    return AuthResponse {reader.string(kAccessToken), reader.string(kRefreshToken),
                         User::fromJson(reader.object(QStringLiteral("user")))};
}

QJsonObject LoginRequest::toJson() const
{
    return QJsonObject {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
}

QJsonObject RefreshRequest::toJson() const
{
    return QJsonObject {{kRefreshToken, refreshToken}};
}

QJsonObject RedeemHandoffRequest::toJson() const
{
    return QJsonObject {{QStringLiteral("ticket"), ticket}};
}
