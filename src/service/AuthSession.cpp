/*
 * Runs the sign-in session as coroutines around a small shared state: the two tokens, the epoch,
 * the refresh in flight and the published state. Requests get their token from
 * accessTokenForRequest(), which goes through refreshTokens() to performRefresh() when a new one
 * is needed. Sign-in and hand-off end in beginSession(), sign-out and refusals in clearSession(),
 * and both advance the epoch. Since the session can be destroyed or replaced during a co_await,
 * code that resumes checks a QPointer, and where an old answer could do harm also the epoch,
 * before it touches members.
 */
#include "service/AuthSession.h"

#include "foundation/DecodingError.h"
#include "foundation/JsonReader.h"
#include "foundation/Log.h"
#include "service/APIError.h"
#include "service/RefreshFailure.h"

#include <QJsonDocument>

// These names are the storage format: changing one would leave what earlier runs stored unread.
const QString AuthSession::kAccessTokenAccount = QStringLiteral("accessToken");
const QString AuthSession::kRefreshTokenAccount = QStringLiteral("refreshToken");
const QString AuthSession::kCachedUserKey = QStringLiteral("cachedUser");

namespace {

const QString kPost = QStringLiteral("POST");

// Only these two statuses end a session. Status 0 (no HTTP answer) or 500 says nothing about the
// tokens and is treated as passing.
bool isRefusal(int status)
{
    return status == 401 || status == 403;
}

// A keychain that cannot be read is as good as an empty one.
QCoro::Task<std::optional<QString>> readQuietly(Keychain keychain, QString account)
{
    std::optional<QString> text;
    try {
        text = co_await keychain.string(std::move(account));
    } catch (const KeychainFailure &) {
    }
    co_return text;
}

// A provider may outlive the session it was taken from.
QCoro::Task<QString> tokenFrom(QPointer<AuthSession> session, bool forceRefresh)
{
    if (!session) {
        throw RefreshFailure::noRefreshToken();
    }
    if (forceRefresh) {
        session->invalidateAccessToken();
    }
    co_return co_await session->accessTokenForRequest();
}

} // namespace

// The defaults are held by pointer, so the QSettings must outlive the session. An empty clock is
// replaced here, so m_clock can be called without a check.
AuthSession::AuthSession(APIClient api, Keychain keychain, QSettings &defaults, Clock clock, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_keychain(std::move(keychain))
    , m_defaults(&defaults)
    , m_clock(clock ? std::move(clock) : Clock(&QDateTime::currentDateTimeUtc))
{
}

QCoro::Task<> AuthSession::restore()
{
    const QPointer<AuthSession> self(this);
    const quint64 epoch = m_epoch;
    // A local copy, because the second read starts after a suspension during which the session may
    // have been destroyed.
    const Keychain keychain = m_keychain;
    // One after the other, the refresh token first, whatever the first finds.
    const std::optional<QString> refreshToken = co_await readQuietly(keychain, kRefreshTokenAccount);
    const std::optional<QString> accessToken = co_await readQuietly(keychain, kAccessTokenAccount);
    // A sign-in or sign-out while the keychain was read has decided already.
    if (!self || m_epoch != epoch) {
        co_return;
    }
    m_refreshToken = refreshToken;
    // A stored token that does not parse counts as none, so me() below begins with a refresh.
    m_accessToken = accessToken ? AccessToken::parse(*accessToken) : std::nullopt;

    if (!m_refreshToken) {
        Log::write(Log::Category::auth, QStringLiteral("no stored refresh token"));
        setState(State::signedOut());
        co_return;
    }
    // Shows the cached user before the network answers. Without one the state stays restoring
    // until me() has ended.
    if (const auto cached = cachedUser()) {
        setState(State::signedIn(*cached));
    }

    std::optional<User> user;
    bool refused = false;
    try {
        user = co_await me();
    } catch (const APIError &error) {
        // Covers a refusal of "/me" itself. A refused refresh inside me() has already cleared the
        // session and advanced the epoch, so the check below returns.
        refused = isRefusal(error.status());
    } catch (...) {
        // Any other failure keeps the tokens and, below, the cached sign-in.
    }
    if (!self || m_epoch != epoch) {
        co_return;
    }
    if (user) {
        cache(*user);
        setState(State::signedIn(*user));
    } else if (refused) {
        // Reached with no user, no refusal and nothing cached at the start. The state must still
        // leave restoring, so it settles on signedOut while the tokens are kept.
        clearRefusedSession();
    } else if (m_state.kind() == State::Kind::restoring) {
        const auto cached = cachedUser();
        setState(cached ? State::signedIn(*cached) : State::signedOut());
    }
}

QCoro::Task<QString> AuthSession::accessTokenForRequest()
{
    const QPointer<AuthSession> self(this);
    if (m_policy.refreshesBeforeUse(m_accessToken, m_clock())) {
        // The returned pair is not needed: performRefresh() has already put the new token into
        // m_accessToken.
        co_await refreshTokens();
        if (!self) {
            throw RefreshFailure::noRefreshToken();
        }
    }
    // A refresh may have given a token that does not parse.
    if (!m_accessToken) {
        throw RefreshFailure::noRefreshToken();
    }
    // A copy: QCoro 0.8 moves out of a non-const lvalue handed to co_return.
    co_return QString(m_accessToken->raw);
}

void AuthSession::invalidateAccessToken()
{
    // The refresh token and the epoch stay as they are, so a refresh already running remains valid
    // and is joined by the next request.
    m_accessToken.reset();
}

AccessTokenProvider AuthSession::accessTokenProvider()
{
    // The lambda only passes its pointer by value to a coroutine, so the provider may be destroyed
    // while a token is still awaited.
    return [self = QPointer(this)] { return tokenFrom(self, false); };
}

ForcingAccessTokenProvider AuthSession::presenceTokenProvider()
{
    return [self = QPointer(this)](bool forceRefresh) { return tokenFrom(self, forceRefresh); };
}

QCoro::Task<TokenPair> AuthSession::refreshTokens()
{
    // A refresh started for an earlier epoch will be dropped: joining it would
    // only share its failure.
    if (m_refreshInFlight && m_refreshInFlight->epoch == m_epoch) {
        // Holds the outcome itself, since m_refreshInFlight may be reset or replaced during the
        // wait.
        const auto outcome = m_refreshInFlight->outcome;
        co_return co_await outcome->wait();
    }
    const QPointer<AuthSession> self(this);
    const auto outcome = SharedOutcome<TokenPair>::create();
    // Registered before runRefresh(), which starts running at once: a caller arriving from then on
    // finds this flight instead of sending a second request.
    m_refreshInFlight = Flight {m_epoch, outcome};
    // Not tied to this caller: it runs to its end whatever becomes of the caller.
    runRefresh(self, outcome);

    std::optional<TokenPair> pair;
    std::exception_ptr failure;
    try {
        pair = co_await outcome->wait();
    } catch (...) {
        failure = std::current_exception();
    }
    // Clears only its own flight; after a change of epoch another refresh may have taken the slot.
    // The failure is rethrown afterwards, so that both endings free it.
    if (self && m_refreshInFlight && m_refreshInFlight->outcome == outcome) {
        m_refreshInFlight.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *pair;
}

// Static and holding its own reference to the outcome, so it can finish without the session. Each
// path must settle the outcome, or the callers waiting on it would never resume.
QCoro::Task<> AuthSession::runRefresh(QPointer<AuthSession> session, std::shared_ptr<SharedOutcome<TokenPair>> outcome)
{
    std::optional<TokenPair> pair;
    std::exception_ptr failure;
    try {
        if (!session) {
            throw RefreshFailure::noRefreshToken();
        }
        pair = co_await session->performRefresh();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        outcome->reject(failure);
    } else {
        outcome->resolve(*pair);
    }
}

QCoro::Task<TokenPair> AuthSession::performRefresh()
{
    if (!m_refreshToken) {
        // Without a refresh token no request can help, so the session ends here, but not as a
        // refusal: wasRefused is left alone.
        clearSession();
        throw RefreshFailure::noRefreshToken();
    }
    const QPointer<AuthSession> self(this);
    const quint64 epoch = m_epoch;
    // Tests the pointer before reading m_epoch, which is gone with the session.
    const auto stale = [&] {
        if (!self) {
            return true;
        }
        if (m_epoch != epoch) {
            Log::write(Log::Category::auth, QStringLiteral("dropped a refresh that outlived its session"));
            return true;
        }
        return false;
    };

    std::optional<TokenPair> pair;
    // Stays 0 unless an APIError sets it, so an answer that does not decode ends as transient
    // below.
    int status = 0;
    try {
        // Each request body is built before the co_await that sends it: g++ 12
        // destroys an aggregate temporary inside a co_await expression twice.
        const QJsonObject request = RefreshRequest {*m_refreshToken}.toJson();
        const QByteArray body = co_await m_api.sendReturningData(kPost, QStringLiteral("/auth/refresh"), request);
        pair = TokenPair::fromJson(JsonReader::fromDocument(body));
    } catch (const APIError &error) {
        status = error.status();
    } catch (...) {
        // No answer that decodes: a transient failure like any other.
    }
    // Must come before the result is used: a late 401 for the old refresh token would otherwise
    // clear a session that has just begun, and a late pair would overwrite its tokens.
    if (stale()) {
        throw RefreshFailure::noRefreshToken();
    }
    if (!pair) {
        if (isRefusal(status)) {
            clearRefusedSession();
            throw RefreshFailure::rejected(status);
        }
        // The tokens stay held, so a later request can try the refresh again.
        throw RefreshFailure::transient();
    }
    store(pair->accessToken, pair->refreshToken);
    co_return *pair;
}

QCoro::Task<User> AuthSession::me()
{
    // A copy: the session may be gone by the time the token arrives.
    const APIClient api = m_api;
    const QString token = co_await accessTokenForRequest();
    const QByteArray body
        = co_await api.sendReturningData(QStringLiteral("GET"), QStringLiteral("/me"), std::nullopt, token);
    co_return User::fromJson(JsonReader::fromDocument(body));
}

QCoro::Task<> AuthSession::refreshUser()
{
    const QPointer<AuthSession> self(this);
    const quint64 epoch = m_epoch;
    std::optional<User> user;
    try {
        // Unlike in restore(), a 401 or 403 from "/me" does not end the session here; only a
        // refused refresh inside me() does.
        user = co_await me();
    } catch (...) {
        co_return;
    }
    if (!self || m_epoch != epoch) {
        co_return;
    }
    cache(*user);
    setState(State::signedIn(*user));
}

QCoro::Task<> AuthSession::signIn(QString email, QString password)
{
    const QPointer<AuthSession> self(this);
    setSignInError(std::nullopt);
    setSigningIn(true);
    // Copied up front because the handler below needs it before it is known whether the session
    // still exists.
    const QUrl baseURL = m_api.baseURL();
    std::optional<AuthResponse> response;
    QString failure;
    try {
        const QJsonObject request = LoginRequest {email, password}.toJson();
        const QByteArray body = co_await m_api.sendReturningData(kPost, QStringLiteral("/auth/login"), request);
        response = AuthResponse::fromJson(JsonReader::fromDocument(body));
    } catch (const APIError &error) {
        failure = error.message();
    } catch (...) {
        // Anything but an APIError, such as an answer that does not decode, is worded as "Could
        // not reach" with the base address.
        failure = APIError::transport(baseURL).message();
    }
    if (!self) {
        co_return;
    }
    if (response) {
        beginSession(*response);
        setSignInError(std::nullopt);
    } else {
        setSignInError(failure);
    }
    // Comes last, so that a view reacting to the end of signing in already finds the new state or
    // error.
    setSigningIn(false);
}

QCoro::Task<> AuthSession::redeemHandoff(QString ticket)
{
    const QPointer<AuthSession> self(this);
    const QJsonObject request = RedeemHandoffRequest {ticket}.toJson();
    const QByteArray body
        = co_await m_api.sendReturningData(kPost, QStringLiteral("/auth/desktop-handoff/redeem"), request);
    const AuthResponse response = AuthResponse::fromJson(JsonReader::fromDocument(body));
    if (!self) {
        co_return;
    }
    beginSession(response);
    setSignInError(std::nullopt);
}

QCoro::Task<> AuthSession::signOut()
{
    const QPointer<AuthSession> self(this);
    // The tokens stay in force until the logout request has ended; clearSession() then also drops
    // a pair that a refresh stored in the meantime.
    if (m_refreshToken) {
        const QJsonObject request = RefreshRequest {*m_refreshToken}.toJson();
        try {
            co_await m_api.sendReturningData(kPost, QStringLiteral("/auth/logout"), request);
        } catch (...) {
            // The session ends here whatever the service made of it.
        }
        if (!self) {
            co_return;
        }
    }
    setWasRefused(false);
    clearSession();
}

void AuthSession::startSignIn(const QString &email, const QString &password)
{
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without it, and signIn() takes its texts by value.
    signIn(email, password);
}

void AuthSession::startSignOut()
{
    signOut();
}

void AuthSession::setState(const State &state)
{
    // Equality includes the user, so a changed profile is announced while re-reading the same one
    // is not.
    if (state == m_state) {
        return;
    }
    m_state = state;
    Log::write(Log::Category::auth,
               m_state.user() ? QStringLiteral("signed in as ") + m_state.user()->email : QStringLiteral("signed out"));
    emit stateChanged();
}

void AuthSession::setSignInError(const std::optional<QString> &error)
{
    if (error != m_signInError) {
        m_signInError = error;
        emit signInErrorChanged();
    }
}

void AuthSession::setSigningIn(bool signingIn)
{
    if (signingIn != m_isSigningIn) {
        m_isSigningIn = signingIn;
        emit isSigningInChanged();
    }
}

// Stored as JSON text, its dates as seconds since 2001-01-01: the form the
// cache has always had, not the service's.
std::optional<User> AuthSession::cachedUser() const
{
    const QVariant value = m_defaults->value(kCachedUserKey);
    // A missing key gives an invalid QVariant, which is neither type and so counts as no cached
    // user.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    try {
        return User::fromJson(JsonReader::fromDocument(value.toByteArray()),
                              User::DateCoding::secondsSinceReferenceDate);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

void AuthSession::cache(const User &user)
{
    // The date coding must match the one in cachedUser(), or the dates would be read back wrongly.
    const QJsonDocument document(user.toJson(User::DateCoding::secondsSinceReferenceDate));
    m_defaults->setValue(kCachedUserKey, QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
}

void AuthSession::store(const QString &accessToken, const QString &refreshToken)
{
    m_refreshToken = refreshToken;
    // If this does not parse, the refresh token is still kept and accessTokenForRequest() throws
    // after its refresh.
    m_accessToken = AccessToken::parse(accessToken);
    // For good: a service that issues such short-lived tokens would otherwise
    // be asked for a refresh before every request.
    if (m_accessToken && TokenRefreshPolicy::expiresWithinWindow(*m_accessToken, m_clock())) {
        m_policy.proactiveRefreshDisabled = true;
    }
    // Queued now, in this order; nobody waits but flushKeychain(), and a
    // failed write is ignored.
    m_keychain.setString(accessToken, kAccessTokenAccount);
    m_keychain.setString(refreshToken, kRefreshTokenAccount);
}

QCoro::Task<> AuthSession::flushKeychain() const
{
    return m_keychain.drain();
}

void AuthSession::beginSession(const AuthResponse &response)
{
    // The epoch moves first, making answers for the previous session stale. The state is set last,
    // so a listener that asks for a token at once gets the new one.
    ++m_epoch;
    setWasRefused(false);
    store(response.accessToken, response.refreshToken);
    cache(response.user);
    setState(State::signedIn(response.user));
}

void AuthSession::clearRefusedSession()
{
    // Set before the state changes, so that a sign-in view appearing on signedOut can already show
    // the refusal.
    setWasRefused(true);
    clearSession();
}

void AuthSession::setWasRefused(bool wasRefused)
{
    if (m_wasRefused != wasRefused) {
        m_wasRefused = wasRefused;
        emit wasRefusedChanged();
    }
}

void AuthSession::clearSession()
{
    // Runs even when nothing is held: the epoch still advances, but setState() stays silent if the
    // state is signedOut already. The tokens go before the signal, so its listeners find none.
    ++m_epoch;
    m_accessToken.reset();
    m_refreshToken.reset();
    m_keychain.remove(kAccessTokenAccount);
    m_keychain.remove(kRefreshTokenAccount);
    m_defaults->remove(kCachedUserKey);
    setState(State::signedOut());
}
