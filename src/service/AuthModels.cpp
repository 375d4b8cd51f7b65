#include "AuthModels.h"

namespace {
const QString kAccessToken = QStringLiteral("accessToken");
const QString kRefreshToken = QStringLiteral("refreshToken");
} // namespace

TokenPair TokenPair::decode(const JsonReader &reader)
{
    return TokenPair{reader.string(kAccessToken), reader.string(kRefreshToken)};
}

AuthResponse AuthResponse::decode(const JsonReader &reader)
{
    return AuthResponse{reader.string(kAccessToken), reader.string(kRefreshToken),
                        User::decode(reader.object(QStringLiteral("user")))};
}

QJsonObject LoginRequest::encode() const
{
    return QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
}

QJsonObject RefreshRequest::encode() const
{
    return QJsonObject{{kRefreshToken, refreshToken}};
}

QJsonObject RedeemHandoffRequest::encode() const
{
    return QJsonObject{{QStringLiteral("ticket"), ticket}};
}
