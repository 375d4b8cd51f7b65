/*
 * Plays the sign-in side of a service for tests: it signs and checks access tokens, keeps refresh
 * tokens and handoff tickets in memory, and answers the /auth and /me routes. A request passes
 * through answer, which looks up the endpoint's switch and either returns a staged failure or
 * calls the real handler. login and redeemHandoff end in session, which issues a token pair;
 * refresh trades one pair for the next. Access tokens are not stored but checked by signature,
 * account, version and expiry, and the workspace state and presence use the same check through
 * hooks set in the constructor. Accounts must be added before anyone can sign in.
 */
#include "fakeservice/FakeAuthRoutes.h"

#include "fakeservice/FakeService.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace {

const QByteArray kSigningKey = "plendix-fake-service-signing-key";
const QByteArray kHeader = R"({"alg":"HS256","typ":"JWT"})";

// The HMAC covers the encoded text "header.payload" as it stands in the token, so checking never
// has to rebuild the JSON byte for byte.
QByteArray signature(const QByteArray &signedPart)
{
    return FakeAuthRoutes::base64URL(
        QMessageAuthenticationCode::hash(signedPart, kSigningKey, QCryptographicHash::Sha256));
}

QString isoDate(const QDateTime &date)
{
    // The Z in the pattern is plain text, so the date must be turned into UTC first: 14:00 at
    // +02:00 has to come out as 12:00Z.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

FakeResponse message(int status, const QString &text)
{
    return FakeResponse::json(status, QJsonDocument(QJsonObject {{QStringLiteral("message"), text}}).toJson());
}

FakeResponse json(const QJsonObject &object)
{
    return FakeResponse::json(200, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A member of the request's JSON body that must be a text.
std::optional<QString> bodyText(const FakeRequest &request, const QString &key)
{
    // A body that is not a JSON object reads as an empty one, so bad JSON, a missing key and a
    // value of another type all give nullopt. An empty text still counts as a text.
    const QJsonValue value = QJsonDocument::fromJson(request.body).object().value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

// Absent optional values are left out instead of being sent as null. The password and the token
// version stay out of the answer.
QJsonObject FakeAuthRoutes::Account::json() const
{
    QJsonObject object {{QStringLiteral("id"), id},
                        {QStringLiteral("email"), email},
                        {QStringLiteral("createdAt"), isoDate(createdAt)}};
    if (name) {
        object.insert(QStringLiteral("name"), *name);
    }
    if (avatarUrl) {
        object.insert(QStringLiteral("avatarUrl"), *avatarUrl);
    }
    if (verifiedAt) {
        object.insert(QStringLiteral("verifiedAt"), isoDate(*verifiedAt));
    }
    return object;
}

FakeAuthRoutes::FakeAuthRoutes(FakeService &service)
    : m_service(service)
{
    const auto install = [&](const QByteArray &method, const QString &path, Endpoint endpoint) {
        // endpoint is captured by value because it is a parameter that is gone when install
        // returns. The routes, like the hooks below, hold this, so the object must live as long as
        // the service may call them.
        service.route(method, path, [this, endpoint](const FakeRequest &request, const QRegularExpressionMatch &) {
            return answer(endpoint, request);
        });
    };
    install("POST", QStringLiteral("/auth/login"), Endpoint::login);
    install("POST", QStringLiteral("/auth/refresh"), Endpoint::refresh);
    install("POST", QStringLiteral("/auth/logout"), Endpoint::logout);
    install("POST", QStringLiteral("/auth/desktop-handoff/redeem"), Endpoint::redeemHandoff);
    install("GET", QStringLiteral("/me"), Endpoint::me);

    service.workspaceState().identifyToken = [this](const QString &token) { return accountForAccessToken(token); };
    // The workspace state holds its own copy of each user, so a new avatar is carried over here;
    // without it /me would go on showing the old one. An unknown id is ignored.
    service.workspaceState().avatarChanged = [this](const FakeUser &user) {
        if (Account *changed = account(user.id)) {
            changed->avatarUrl = user.avatarUrl;
        }
    };
    service.presence().acceptsToken = [this](const QString &token) { return isValidAccessToken(token); };
    // When no valid access token is given, the token text itself serves as the user's id.
    service.presence().userOfToken
        = [this](const QString &token) { return accountForAccessToken(token).value_or(token); };
}

void FakeAuthRoutes::addAccount(const Account &account)
{
    // Adding an id again replaces the account here, but a user already present in the workspace
    // state is left as it is.
    m_accounts.insert(account.id, account);
    FakeWorkspaceState &state = m_service.workspaceState();
    if (!state.user(account.id)) {
        state.addUser(FakeUser {account.id, account.email, account.name, account.avatarUrl, account.verifiedAt,
                                account.createdAt});
    }
    if (account.name) {
        m_service.presence().setPerson(account.id, QJsonObject {{QStringLiteral("name"), *account.name}});
    }
}

// The pointer leads into m_accounts, so use it at once and do not keep it across later changes to
// the accounts. An unknown id gives nullptr.
FakeAuthRoutes::Account *FakeAuthRoutes::account(const QString &id)
{
    const auto found = m_accounts.find(id);
    return found == m_accounts.end() ? nullptr : &*found;
}

QByteArray FakeAuthRoutes::base64URL(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString FakeAuthRoutes::signedToken(const QJsonObject &claims)
{
    // The dot is not in the base64url alphabet, so a token can be split back into exactly three
    // parts.
    const QByteArray signedPart
        = base64URL(kHeader) + '.' + base64URL(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(signedPart + '.' + signature(signedPart));
}

// Builds the claims from the account as it is now; "tv" carries its token version, which
// revokeTokens raises later. Times are in seconds with a fraction, so a lifetime of 1500 ms puts
// "exp" 1.5 after "iat" and short lifetimes are not rounded away.
FakeAuthRoutes::Tokens FakeAuthRoutes::issueTokens(const QString &accountId)
{
    const Account account = m_accounts.value(accountId);
    const QDateTime now = m_clock();
    const QDateTime expiry = now.addMSecs(m_accessTokenLifetime.count());
    const QJsonObject claims {
        {QStringLiteral("sub"), account.id},
        {QStringLiteral("email"), account.email},
        {QStringLiteral("tv"), account.tokenVersion},
        {QStringLiteral("iat"), static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0},
        {QStringLiteral("exp"), static_cast<double>(expiry.toMSecsSinceEpoch()) / 1000.0},
        // Two tokens issued in the same millisecond still differ.
        {QStringLiteral("jti"), QString::number(++m_serial)},
    };
    // The serial number, raised for "jti" just above, keeps refresh tokens distinct; the random
    // part is padded to 16 hex digits.
    const QString refreshToken = QStringLiteral("rt-%1-%2")
                                     .arg(m_serial)
                                     .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    m_refreshTokens.insert(refreshToken, account.id);
    return Tokens {signedToken(claims), refreshToken};
}

QString FakeAuthRoutes::issueHandoffTicket(const QString &accountId)
{
    // Tickets share the serial number with the tokens, so their numbers can have gaps: after one
    // login the next ticket is ticket-2.
    const QString ticket = QStringLiteral("ticket-%1").arg(++m_serial);
    m_tickets.insert(ticket, accountId);
    return ticket;
}

// Access tokens are not stored, so they are cancelled by raising the version: one issued with
// version 3 fails once the account is at 4. Refresh tokens carry no version and are removed one by
// one.
void FakeAuthRoutes::revokeTokens(const QString &accountId)
{
    if (Account *found = account(accountId)) {
        ++found->tokenVersion;
    }
    m_refreshTokens.removeIf([&](const auto &entry) { return entry.value() == accountId; });
}

std::optional<QString> FakeAuthRoutes::accountForAccessToken(const QString &token) const
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    // The signature is compared before the payload is read, so the claims below are known to be
    // the ones that were signed.
    if (parts.size() != 3 || signature(parts.at(0) + '.' + parts.at(1)) != parts.at(2)) {
        return std::nullopt;
    }
    const QJsonObject claims
        = QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(1), QByteArray::Base64UrlEncoding)).object();
    const auto found = m_accounts.constFind(claims.value(QStringLiteral("sub")).toString());
    // A deleted or unknown subject and an outdated version end the same way, with no account.
    if (found == m_accounts.constEnd() || claims.value(QStringLiteral("tv")).toInteger() != found->tokenVersion) {
        return std::nullopt;
    }
    const double expiry = claims.value(QStringLiteral("exp")).toDouble();
    // The comparison includes the moment of expiry, so a token with a lifetime of zero is expired
    // as soon as it is issued. A missing "exp" reads as 0 and counts as expired too.
    if (static_cast<double>(m_clock().toMSecsSinceEpoch()) / 1000.0 >= expiry) {
        return std::nullopt;
    }
    return found->id;
}

std::optional<QString> FakeAuthRoutes::accountForRequest(const FakeRequest &request) const
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer ")) {
        return std::nullopt;
    }
    // "Bearer " is seven characters long, so the token starts at index 7.
    return accountForAccessToken(QString::fromLatin1(authorization.mid(7)));
}

// The setting stays until the mode is set again. A delay set for the endpoint is kept apart and
// outlasts a change of mode, including a return to normal.
void FakeAuthRoutes::refuse(Endpoint endpoint, int status)
{
    m_switches[endpoint].mode = Switch::Mode::refuse;
    m_switches[endpoint].status = status;
}

void FakeAuthRoutes::fail(Endpoint endpoint, int status)
{
    m_switches[endpoint].mode = Switch::Mode::fail;
    m_switches[endpoint].status = status;
}

void FakeAuthRoutes::drop(Endpoint endpoint)
{
    m_switches[endpoint].mode = Switch::Mode::drop;
}

void FakeAuthRoutes::normal(Endpoint endpoint)
{
    m_switches[endpoint].mode = Switch::Mode::normal;
}

void FakeAuthRoutes::setDelay(Endpoint endpoint, std::chrono::milliseconds delay)
{
    m_switches[endpoint].delay = delay;
}

FakeResponse FakeAuthRoutes::answer(Endpoint endpoint, const FakeRequest &request)
{
    // An endpoint without an entry gets a default Switch, and value() does not add one to the map.
    const Switch setting = m_switches.value(endpoint);
    FakeResponse response;
    // The handlers run in normal mode only, so a staged failure has no side effects: a refresh
    // that is refused or dropped does not use up its refresh token, and the client can try again
    // with it.
    switch (setting.mode) {
    case Switch::Mode::refuse: response = message(setting.status, QStringLiteral("Refused by the fake service")); break;
    case Switch::Mode::fail: response = FakeResponse::json(setting.status, "{}"); break;
    case Switch::Mode::drop: response = FakeResponse::dropped(); break;
    case Switch::Mode::normal:
        switch (endpoint) {
        case Endpoint::login: response = login(request); break;
        case Endpoint::refresh: response = refresh(request); break;
        case Endpoint::logout: response = logout(request); break;
        case Endpoint::redeemHandoff: response = redeemHandoff(request); break;
        case Endpoint::me: response = me(request); break;
        }
        break;
    }
    // The delay is set last so that it applies in each mode, to staged failures as well as to real
    // answers.
    response.delay = setting.delay;
    return response;
}

FakeResponse FakeAuthRoutes::session(const QString &accountId)
{
    const Tokens tokens = issueTokens(accountId);
    return json(QJsonObject {{QStringLiteral("accessToken"), tokens.accessToken},
                             {QStringLiteral("refreshToken"), tokens.refreshToken},
                             {QStringLiteral("user"), m_accounts.value(accountId).json()}});
}

FakeResponse FakeAuthRoutes::login(const FakeRequest &request)
{
    const auto email = bodyText(request, QStringLiteral("email"));
    const auto password = bodyText(request, QStringLiteral("password"));
    if (!email || !password) {
        return message(400, QStringLiteral("Email and password are required"));
    }
    for (const Account &account : std::as_const(m_accounts)) {
        // The email is compared without regard to case, the password exactly. A wrong password and
        // an unknown email fall through to the same 401.
        if (account.email.compare(*email, Qt::CaseInsensitive) == 0 && account.password == *password) {
            return session(account.id);
        }
    }
    return message(401, QStringLiteral("Invalid email or password"));
}

FakeResponse FakeAuthRoutes::refresh(const FakeRequest &request)
{
    const auto token = bodyText(request, QStringLiteral("refreshToken"));
    if (!token || !m_refreshTokens.contains(*token)) {
        return message(401, QStringLiteral("Invalid refresh token"));
    }
    // take removes the old token before the new pair is issued, so each refresh token works once;
    // a second use gets the 401 above.
    const Tokens tokens = issueTokens(m_refreshTokens.take(*token));
    return json(QJsonObject {{QStringLiteral("accessToken"), tokens.accessToken},
                             {QStringLiteral("refreshToken"), tokens.refreshToken}});
}

FakeResponse FakeAuthRoutes::logout(const FakeRequest &request)
{
    // A missing or unknown token still gets 204, so logging out twice is no error. Only the
    // refresh token goes; an access token stays valid until it expires or is revoked.
    if (const auto token = bodyText(request, QStringLiteral("refreshToken"))) {
        m_refreshTokens.remove(*token);
    }
    return FakeResponse::json(204, {});
}

FakeResponse FakeAuthRoutes::redeemHandoff(const FakeRequest &request)
{
    const auto ticket = bodyText(request, QStringLiteral("ticket"));
    if (!ticket || !m_tickets.contains(*ticket)) {
        return message(401, QStringLiteral("This sign-in link is invalid or has expired"));
    }
    // The ticket is taken out of the map, so it can be redeemed once.
    return session(m_tickets.take(*ticket));
}

FakeResponse FakeAuthRoutes::me(const FakeRequest &request) const
{
    const auto accountId = accountForRequest(request);
    if (!accountId) {
        return message(401, QStringLiteral("Unauthorized"));
    }
    // The account is read at the time of the request, so changes made after the token was issued
    // show up here.
    return json(m_accounts.value(*accountId).json());
}
