#pragma once

#include "foundation/JsonReader.h"
#include "service/User.h"

#include <QJsonObject>
#include <QString>

// The bodies the authentication endpoints exchange. Answers are decoded
// strictly (every member required); requests always write every member.

// The answer of a token refresh: both tokens replace the held ones.
struct TokenPair
{
    QString accessToken;
    QString refreshToken;

    static TokenPair fromJson(const JsonReader &reader);
    bool operator==(const TokenPair &) const = default;
};

// The answer of a sign-in and of a hand-off redemption.
struct AuthResponse
{
    QString accessToken;
    QString refreshToken;
    User user;

    static AuthResponse fromJson(const JsonReader &reader);
    bool operator==(const AuthResponse &) const = default;
};

struct LoginRequest
{
    QString email;
    QString password;

    QJsonObject toJson() const;
};

// Sent to refresh the tokens and to sign out.
struct RefreshRequest
{
    QString refreshToken;

    QJsonObject toJson() const;
};

// A desktop hand-off ticket taken from a deep link.
struct RedeemHandoffRequest
{
    QString ticket;

    QJsonObject toJson() const;
};
