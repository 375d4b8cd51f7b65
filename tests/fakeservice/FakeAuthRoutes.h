#pragma once

#include "fakeservice/FakeHttpServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class FakeService;

// The fake service's accounts and authentication endpoints: "/auth/login",
// "/auth/refresh", "/auth/logout", "/auth/desktop-handoff/redeem" and "/me".
// Access tokens are JWT-shaped (header.payload.signature, base64url, with
// "sub", "email", "tv", "iat" and "exp"), signed with a key of the fake's own
// and living for a configurable time; refresh tokens are opaque and used once
// (each refresh rotates them). Each endpoint can be switched to refuse, fail,
// drop the connection, or answer late.
class FakeAuthRoutes
{
public:
    enum class Endpoint { login, refresh, logout, redeemHandoff, me };

    struct Account
    {
        QString id;
        QString email;
        QString password;
        std::optional<QString> name {};
        std::optional<QString> avatarUrl {};
        std::optional<QDateTime> verifiedAt {};
        QDateTime createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
        qint64 tokenVersion = 1;

        // As "/me" answers it: ISO-8601 dates, absent members left out.
        QJsonObject json() const;
    };

    struct Tokens
    {
        QString accessToken;
        QString refreshToken;
    };

    // Installs the routes on the service; both live as long as each other.
    // From then on the workspace routes and the presence channel know a user
    // by the access tokens these routes issue, and every account is a user
    // of the workspace state with the same id.
    explicit FakeAuthRoutes(FakeService &service);
    FakeAuthRoutes(const FakeAuthRoutes &) = delete;
    FakeAuthRoutes &operator=(const FakeAuthRoutes &) = delete;

    void addAccount(const Account &account);
    // Nothing when no account has that id; changes show in later answers.
    Account *account(const QString &id);

    // UTC now; the expiry of every token issued from then on follows it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setAccessTokenLifetime(std::chrono::milliseconds lifetime) { m_accessTokenLifetime = lifetime; }

    // A fresh pair for the account, as a sign-in would give it.
    Tokens issueTokens(const QString &accountId);
    // A one-time ticket that "/auth/desktop-handoff/redeem" takes for the account.
    QString issueHandoffTicket(const QString &accountId);
    // Voids every token of the account issued so far (a new token version,
    // no refresh token left).
    void revokeTokens(const QString &accountId);

    // The account whose current access token this is: signed by the fake,
    // not expired, of the account's current token version.
    std::optional<QString> accountForAccessToken(const QString &token) const;
    bool isValidAccessToken(const QString &token) const { return accountForAccessToken(token).has_value(); }
    // The account of the request's "Authorization: Bearer" token.
    std::optional<QString> accountForRequest(const FakeRequest &request) const;
    bool isValidRefreshToken(const QString &token) const { return m_refreshTokens.contains(token); }

    // Every later request to the endpoint is refused (an error body with a
    // message), fails (an error status), or loses its connection; normal()
    // returns to the endpoint's own answers. A delay holds back every answer.
    void refuse(Endpoint endpoint, int status = 401);
    void fail(Endpoint endpoint, int status = 500);
    void drop(Endpoint endpoint);
    void normal(Endpoint endpoint);
    void setDelay(Endpoint endpoint, std::chrono::milliseconds delay);

    // A JWT-shaped token with these claims and the fake's signature.
    static QString signedToken(const QJsonObject &claims);
    static QByteArray base64URL(const QByteArray &bytes);

private:
    struct Switch
    {
        enum class Mode { normal, refuse, fail, drop } mode = Mode::normal;
        int status = 0;
        std::chrono::milliseconds delay {0};
    };

    FakeResponse answer(Endpoint endpoint, const FakeRequest &request);
    FakeResponse login(const FakeRequest &request);
    FakeResponse refresh(const FakeRequest &request);
    FakeResponse logout(const FakeRequest &request);
    FakeResponse redeemHandoff(const FakeRequest &request);
    FakeResponse me(const FakeRequest &request) const;
    FakeResponse session(const QString &accountId);

    FakeService &m_service;
    QMap<QString, Account> m_accounts;
    QMap<QString, QString> m_refreshTokens; // token → account id
    QMap<QString, QString> m_tickets; // ticket → account id
    QMap<Endpoint, Switch> m_switches;
    std::function<QDateTime()> m_clock = &QDateTime::currentDateTimeUtc;
    std::chrono::milliseconds m_accessTokenLifetime {15 * 60 * 1000};
    quint64 m_serial = 0;
};
