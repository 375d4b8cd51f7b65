#pragma once

#include "service/APIClient.h"
#include "service/AccessToken.h"
#include "service/AccessTokenProvider.h"
#include "service/AuthModels.h"
#include "service/Keychain.h"
#include "service/SharedOutcome.h"
#include "service/TokenRefreshPolicy.h"
#include "service/User.h"

#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QString>

#include <QCoroTask>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>

// Who is signed in: undecided until the session has restored itself, then a
// user or nobody. Equal states are the same case with users equal in every field.
class AuthState
{
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind)

public:
    enum class Kind { restoring, signedIn, signedOut };
    Q_ENUM(Kind)

    AuthState() = default;
    static AuthState restoring() { return AuthState(); }
    static AuthState signedIn(User user) { return AuthState(Kind::signedIn, std::move(user)); }
    static AuthState signedOut() { return AuthState(Kind::signedOut, std::nullopt); }

    Kind kind() const { return m_kind; }
    // The signed-in user; none in the other cases.
    const std::optional<User> &user() const { return m_user; }

    bool operator==(const AuthState &) const = default;

private:
    AuthState(Kind kind, std::optional<User> user)
        : m_kind(kind)
        , m_user(std::move(user))
    {
    }

    Kind m_kind = Kind::restoring;
    std::optional<User> m_user;
};

// The application's one sign-in session. It keeps the tokens in memory and in
// the keychain, the last signed-in user in the user defaults (so that a
// restart shows them at once), and hands out the access token for every
// authenticated request, refreshing it first when it is missing or about to
// expire, with at most one refresh request outstanding.
//
// Every operation runs on the thread the session lives on. Every change that
// clears the session or starts a new one advances its epoch: an answer that
// arrives for an earlier epoch (a refresh still running at sign-out, a user
// read before a hand-off) is dropped instead of bringing the old session back.
class AuthSession : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application has one sign-in session.")
    Q_PROPERTY(AuthState state READ state NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> signInError READ signInError NOTIFY signInErrorChanged)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY isSigningInChanged)
    // What views read of the state and the error.
    Q_PROPERTY(bool isRestoring READ isRestoring NOTIFY stateChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY stateChanged)
    Q_PROPERTY(QString userDisplayName READ userDisplayName NOTIFY stateChanged)
    // Empty when there is no error.
    Q_PROPERTY(QString signInErrorText READ signInErrorText NOTIFY signInErrorChanged)
    // The service refused the session (its refresh or its user), so it was
    // cleared: the sign-in view says so until the next sign-in or sign-out.
    Q_PROPERTY(bool wasRefused READ wasRefused NOTIFY wasRefusedChanged)

public:
    using State = AuthState;
    using Clock = std::function<QDateTime()>;

    static const QString kAccessTokenAccount; // "accessToken"
    static const QString kRefreshTokenAccount; // "refreshToken"
    static const QString kCachedUserKey; // "cachedUser"

    // Touches neither the keychain, the defaults nor the network. The clock
    // (UTC now, by default the system's) decides when a token is about to
    // expire.
    AuthSession(APIClient api, Keychain keychain, QSettings &defaults, Clock clock = {}, QObject *parent = nullptr);

    const State &state() const { return m_state; }
    const std::optional<QString> &signInError() const { return m_signInError; }
    bool isSigningIn() const { return m_isSigningIn; }
    bool isRestoring() const { return m_state.kind() == State::Kind::restoring; }
    bool isSignedIn() const { return m_state.kind() == State::Kind::signedIn; }
    // The signed-in user's name, else the e-mail; empty when nobody is signed in.
    QString userDisplayName() const { return m_state.user() ? m_state.user()->displayName() : QString(); }
    QString signInErrorText() const { return m_signInError.value_or(QString()); }
    bool wasRefused() const { return m_wasRefused; }

    // For views: start signIn() or signOut(); the outcome shows in the state,
    // isSigningIn and signInError.
    Q_INVOKABLE void startSignIn(const QString &email, const QString &password);
    Q_INVOKABLE void startSignOut();

    // Loads the stored tokens and the cached user and decides the first state.
    // Never fails.
    QCoro::Task<> restore();

    // The raw access token, refreshed first when none is held or, while
    // proactive refresh is on, when it expires within the window. Throws
    // RefreshFailure.
    QCoro::Task<QString> accessTokenForRequest();
    // Drops the held access token (the keychain keeps it), so that the next
    // request refreshes first.
    void invalidateAccessToken();
    // The providers handed on: accessTokenProvider() to the endpoints and
    // stores, presenceTokenProvider() to the presence socket, whose forced
    // ask drops the held token first so that its answer is a freshly
    // refreshed one. Once the session is gone both fail with
    // RefreshFailure::noRefreshToken.
    AccessTokenProvider accessTokenProvider();
    ForcingAccessTokenProvider presenceTokenProvider();
    // Single flight: callers that arrive while a refresh of the same session
    // runs share its outcome. Throws RefreshFailure.
    QCoro::Task<TokenPair> refreshTokens();

    // GET "/me" with the access token. Throws the token's RefreshFailure, the
    // request's APIError or the answer's DecodingError.
    QCoro::Task<User> me();
    // Re-reads the user and signs in with it; every failure is ignored.
    QCoro::Task<> refreshUser();

    // Never fails: a failure's message lands in signInError.
    QCoro::Task<> signIn(QString email, QString password);
    // Throws the request's APIError or the answer's DecodingError, changing nothing.
    QCoro::Task<> redeemHandoff(QString ticket);
    // Tells the service (ignoring its answer or failure), then clears the
    // session. Never fails.
    QCoro::Task<> signOut();

    // Ends once every keychain write and removal the session has asked for
    // so far has taken effect or failed; the tokens a quit would otherwise
    // lose are then stored. Never fails.
    QCoro::Task<> flushKeychain() const;

signals:
    // After every change of state, once it is stored.
    void stateChanged();
    void signInErrorChanged();
    void isSigningInChanged();
    void wasRefusedChanged();

private:
    struct Flight
    {
        quint64 epoch;
        std::shared_ptr<SharedOutcome<TokenPair>> outcome;
    };

    static QCoro::Task<> runRefresh(QPointer<AuthSession> session, std::shared_ptr<SharedOutcome<TokenPair>> outcome);
    QCoro::Task<TokenPair> performRefresh();

    void setState(const State &state);
    void setSignInError(const std::optional<QString> &error);
    void setSigningIn(bool signingIn);

    std::optional<User> cachedUser() const;
    void cache(const User &user);
    // Keeps the tokens: in force at once, written to the keychain in the background.
    void store(const QString &accessToken, const QString &refreshToken);
    // A sign-in or hand-off: a new epoch with its tokens and user.
    void beginSession(const AuthResponse &response);
    void clearSession();
    // The service turned the session down: cleared, and the refusal kept for
    // the sign-in view.
    void clearRefusedSession();
    void setWasRefused(bool wasRefused);

    APIClient m_api;
    Keychain m_keychain;
    QSettings *m_defaults;
    Clock m_clock;

    State m_state;
    std::optional<QString> m_signInError;
    bool m_isSigningIn = false;
    bool m_wasRefused = false;

    std::optional<AccessToken> m_accessToken;
    std::optional<QString> m_refreshToken;
    TokenRefreshPolicy m_policy;
    std::optional<Flight> m_refreshInFlight;
    quint64 m_epoch = 0;
};
