/*
 * Drives an AuthSession against a fake HTTP service, an in-memory secret store and a settings file
 * in a temporary folder. The tests then compare its state, the requests it sent, the stored
 * tokens, the cached user and its log lines. Session and fake service read one clock in the
 * fixture, so tokens age when a test sets it, without waiting. Keychain work can outlast the call
 * that caused it, so tests drain the keychain before they rely on what the store holds.
 * Overlapping calls are begun with start() and collected with finish(), with delayed answers
 * keeping them in flight.
 */
#include "service/AuthSession.h"
#include "fakeservice/FakeAuthRoutes.h"
#include "fakeservice/FakeService.h"
#include "service/APIError.h"
#include "service/RefreshFailure.h"
#include "service/ServicePrinters.h"
#include "support/Await.h"
#include "support/MemorySecretStore.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Endpoint = FakeAuthRoutes::Endpoint;

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads stand outside the
// unnamed namespace below. The dates are not printed: two users that differ only in createdAt or
// verifiedAt look alike in a failure message.
inline void PrintTo(const User &user, std::ostream *out)
{
    *out << "User(" << user.id.toStdString() << ", " << user.email.toStdString() << ", name "
         << user.name.value_or(QStringLiteral("none")).toStdString() << ", avatar "
         << user.avatarUrl.value_or(QStringLiteral("none")).toStdString() << ')';
}

inline void PrintTo(const AuthState &state, std::ostream *out)
{
    // There is no default case, so a Kind added later prints nothing until it gets a line here.
    switch (state.kind()) {
    case AuthState::Kind::restoring: *out << "restoring"; return;
    case AuthState::Kind::signedOut: *out << "signedOut"; return;
    case AuthState::Kind::signedIn:
        *out << "signedIn(";
        PrintTo(*state.user(), out);
        *out << ')';
        return;
    }
}

inline void PrintTo(const RefreshFailure &failure, std::ostream *out)
{
    *out << failure.what();
}

namespace {

using awaitDetail::Outcome;

// An exception_ptr cannot be inspected directly, so the error is thrown again and caught by type.
// Success and a foreign exception both give nullopt, so a comparison with an expected
// RefreshFailure fails in either case.
template<typename T> std::optional<RefreshFailure> refreshFailure(const Outcome<T> &outcome)
{
    try {
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
    } catch (const RefreshFailure &failure) {
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

// ---- Log lines of the session -----------------------------------------------

QStringList *g_authLog = nullptr;
// The handler that was active before SetUp. Messages of other categories go on to it, and TearDown
// puts it back.
QtMessageHandler g_previousHandler = nullptr;

void captureAuthLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category may be null, so that is tested first. It is a C string, and the QByteArray
    // makes the comparison one of contents, not of pointers.
    if (g_authLog && context.category && QByteArray(context.category) == "plendix.auth") {
        g_authLog->append(message);
        // Captured lines stop here and do not reach the previous handler.
        return;
    }
    g_previousHandler(type, context, message);
}

// ---- The fixture --------------------------------------------------------------

const QString kPassword = QStringLiteral("correct horse");
// Used both for the account in the fake service and for ann(), so the user from /me equals the
// expected one.
const QDateTime kAnnCreated(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);

// GoogleTest builds a new fixture for each test, so every test starts with an empty store, empty
// settings and no recorded requests.
class AuthSessionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The log file goes to a folder of the test's own, never the user's.
        static QTemporaryDir logFolder;
        // The static folder lasts until the process ends. The derived fixtures inherit this hook
        // and set the same path again.
        qputenv("XDG_STATE_HOME", logFolder.path().toUtf8());
    }

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a service.
        ASSERT_TRUE(service.start());
        // The lambda reads the member at each call, so assigning to now later in a test moves the
        // service's time as well as the session's.
        auth.setClock([this] { return now; });
        auth.addAccount({.id = QStringLiteral("u-ann"),
                         .email = QStringLiteral("ann@example.com"),
                         .password = kPassword,
                         .name = QStringLiteral("Ann"),
                         .createdAt = kAnnCreated});
        g_authLog = &authLog;
        g_previousHandler = qInstallMessageHandler(captureAuthLog);
    }

    void TearDown() override
    {
        // Background keychain work must end inside the test that started it.
        await(keychain.drain());
        // Undone before the fixture goes away: authLog is a member, and a handler still pointing
        // to it would write into a destroyed list.
        qInstallMessageHandler(g_previousHandler);
        g_authLog = nullptr;
    }

    // Each call gives a new session over the same keychain, settings and clock, so a second one
    // can play the next launch. It neither restores nor signs in; that is left to the test.
    std::unique_ptr<AuthSession> makeSession(const QUrl &baseURL)
    {
        auto session = std::make_unique<AuthSession>(APIClient(baseURL, &network, 5s), keychain, defaults,
                                                     [this] { return now; });
        // The unique_ptr moves to the caller on return, but the session stays at the same address,
        // so the lambda captures the raw pointer. As the session is also the context object, the
        // connection ends with it.
        AuthSession *observed = session.get();
        QObject::connect(observed, &AuthSession::stateChanged, observed,
                         [this, observed] { changes.append(observed->state()); });
        return session;
    }
    std::unique_ptr<AuthSession> makeSession() { return makeSession(service.baseURL()); }

    // The user as /me reports it for the account added in SetUp. Tests that rename the account
    // pass the new name.
    static User ann(std::optional<QString> name = QStringLiteral("Ann"))
    {
        return User {QStringLiteral("u-ann"),
                     QStringLiteral("ann@example.com"),
                     std::move(name),
                     std::nullopt,
                     std::nullopt,
                     kAnnCreated};
    }

    QCoro::Task<> signInAsAnn(AuthSession &session)
    {
        return session.signIn(QStringLiteral("ann@example.com"), kPassword);
    }

    // Built from the keychain's own service name, so the helpers reach the very entries that the
    // session uses.
    SecretItem item(const QString &account) const { return SecretItem {keychain.service(), account, std::nullopt}; }
    // Reads the store directly and does not wait for queued keychain work. Drain the keychain
    // first if the session may still be writing.
    std::optional<QByteArray> stored(const QString &account) const { return secrets->value(item(account)); }

    // Puts a pair straight into the store, as if an earlier run had left it there.
    void storeTokens(const FakeAuthRoutes::Tokens &tokens)
    {
        secrets->put(item(AuthSession::kAccessTokenAccount), tokens.accessToken.toUtf8());
        secrets->put(item(AuthSession::kRefreshTokenAccount), tokens.refreshToken.toUtf8());
    }

    // Must write just what the session reads back: JSON text with dates as seconds since 2001.
    // With ISO dates the user would count as not cached.
    void cacheUser(const User &user)
    {
        const QJsonDocument document(user.toJson(User::DateCoding::secondsSinceReferenceDate));
        defaults.setValue(AuthSession::kCachedUserKey, QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
    }

    // Only a missing key gives nullopt. A text that does not decode throws, so a damaged cache
    // fails the test instead of passing for an empty one.
    std::optional<User> cachedUser() const
    {
        if (!defaults.contains(AuthSession::kCachedUserKey)) {
            return std::nullopt;
        }
        return User::fromJson(JsonReader::fromDocument(defaults.value(AuthSession::kCachedUserKey).toByteArray()),
                              User::DateCoding::secondsSinceReferenceDate);
    }

    // Counts over the whole test and for any method, so a later check includes the requests of
    // earlier steps.
    qsizetype requestsTo(const QString &path) const
    {
        return std::count_if(service.requests().begin(), service.requests().end(),
                             [&](const FakeRequest &request) { return request.path() == path; });
    }

    // Listening without a port number lets the system choose a free one. Once the probe is closed,
    // nothing listens there and a connection attempt fails.
    static QUrl unreachableURL()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    }

    // The order of these members matters: auth needs service, keychain needs secrets, and defaults
    // needs folder. Destruction runs the other way round, so the settings are closed before their
    // folder is removed.
    QDateTime now {QDate(2026, 5, 1), QTime(12, 0), Qt::UTC};
    FakeService service;
    FakeAuthRoutes auth {service};
    QNetworkAccessManager network;
    // Shared with the keychain, so a test can add delays and failures, or look at the entries,
    // behind the session's back.
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    Keychain keychain {QStringLiteral("com.plendix.test.session"), std::nullopt, secrets};
    QTemporaryDir folder;
    QSettings defaults {folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    // Gets one entry for each stateChanged signal. The initial restoring state is not in it, since
    // no signal announces it.
    QList<AuthState> changes;
    QStringList authLog;
};

// Both statuses count as the service ending the session, unlike a 500 or a dropped connection,
// which leave the tokens in place.
class AuthSessionRefusalTest : public AuthSessionTest, public ::testing::WithParamInterface<int>
{
};

INSTANTIATE_TEST_SUITE_P(Statuses, AuthSessionRefusalTest, ::testing::Values(401, 403));

// ---- Restoring at launch ------------------------------------------------------

TEST_F(AuthSessionTest, StartsRestoringAndTouchesNothing)
{
    // Building a session must not read the keychain or send a request; both wait for restore().
    const auto session = makeSession();
    EXPECT_EQ(session->state(), AuthState::restoring());
    EXPECT_FALSE(session->isSigningIn());
    EXPECT_EQ(session->signInError(), std::nullopt);
    EXPECT_TRUE(secrets->requests().isEmpty());
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(AuthSessionTest, RestoreWithoutRefreshTokenSignsOutWithoutARequest)
{
    const auto tokens = auth.issueTokens(QStringLiteral("u-ann"));
    // A valid access token and a cached user are both present, so it is the missing refresh token
    // alone that decides for signing out.
    secrets->put(item(AuthSession::kAccessTokenAccount), tokens.accessToken.toUtf8());
    cacheUser(ann());
    const auto session = makeSession();
    await(session->restore());
    EXPECT_EQ(session->state(), AuthState::signedOut());
    EXPECT_EQ(changes, QList {AuthState::signedOut()});
    EXPECT_EQ(authLog, (QStringList {QStringLiteral("no stored refresh token"), QStringLiteral("signed out")}));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(AuthSessionTest, RestoreWithCachedUserSignsInBeforeAnyAnswer)
{
    storeTokens(auth.issueTokens(QStringLiteral("u-ann")));
    cacheUser(ann());
    auth.setDelay(Endpoint::me, 150ms);
    const auto session = makeSession();
    const auto restoring = start(session->restore());
    // The answer of /me is held back for 150 ms, so a signed-in state at this point can only come
    // from the cache.
    EXPECT_EQ(session->state(), AuthState::signedIn(ann()));
    EXPECT_FALSE(restoring->done);

    finish(restoring);
    EXPECT_EQ(session->state(), AuthState::signedIn(ann()));
    EXPECT_EQ(changes, QList {AuthState::signedIn(ann())}) << "the same user from /me changes nothing";
    EXPECT_EQ(authLog, QStringList {QStringLiteral("signed in as ann@example.com")});
    EXPECT_EQ(requestsTo(QStringLiteral("/me")), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 0);
}

TEST_F(AuthSessionTest, RestoreTakesTheChangedUserFromTheService)
{
    storeTokens(auth.issueTokens(QStringLiteral("u-ann")));
    cacheUser(ann());
    // Changed after the user was cached, so cache and service disagree. The cached name shows
    // first, then the new one replaces it in the state and in the cache.
    auth.account(QStringLiteral("u-ann"))->name = QStringLiteral("Ann Lee");
    const auto session = makeSession();
    await(session->restore());
    EXPECT_EQ(changes, (QList {AuthState::signedIn(ann()), AuthState::signedIn(ann(QStringLiteral("Ann Lee")))}));
    EXPECT_EQ(cachedUser(), ann(QStringLiteral("Ann Lee")));
    EXPECT_EQ(authLog.size(), 2);
}

TEST_P(AuthSessionRefusalTest, RestoreRefusedByMeClearsEverything)
{
    storeTokens(auth.issueTokens(QStringLiteral("u-ann")));
    cacheUser(ann());
    auth.refuse(Endpoint::me, GetParam());
    const auto session = makeSession();
    await(session->restore());
    // The tokens are removed in the background; without the drain the count below could still see
    // them.
    await(keychain.drain());
    EXPECT_EQ(session->state(), AuthState::signedOut());
    // The cached user is shown before /me answers, so the refusal appears as a second change.
    EXPECT_EQ(changes, (QList {AuthState::signedIn(ann()), AuthState::signedOut()}));
    EXPECT_EQ(secrets->count(), 0);
    EXPECT_FALSE(defaults.contains(AuthSession::kCachedUserKey));
}

TEST_F(AuthSessionTest, RestoreKeepsTheCachedSignInWhenMeFails)
{
    const auto tokens = auth.issueTokens(QStringLiteral("u-ann"));
    storeTokens(tokens);
    cacheUser(ann());
    // A 503 says nothing about the tokens, so neither they nor the cached user may be given up.
    auth.fail(Endpoint::me, 503);
    const auto session = makeSession();
    await(session->restore());
    await(keychain.drain());
    EXPECT_EQ(session->state(), AuthState::signedIn(ann()));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(stored(AuthSession::kRefreshTokenAccount), tokens.refreshToken.toUtf8());
    EXPECT_EQ(cachedUser(), ann());
}

TEST_F(AuthSessionTest, RestoreKeepsTheCachedSignInWhenTheServiceIsUnreachable)
{
    storeTokens(auth.issueTokens(QStringLiteral("u-ann")));
    cacheUser(ann());
    // Here there is no HTTP status at all, and the outcome must be the same as for a 503.
    const auto session = makeSession(unreachableURL());
    await(session->restore());
    EXPECT_EQ(session->state(), AuthState::signedIn(ann()));
    EXPECT_EQ(secrets->count(), 2);
}

TEST_F(AuthSessionTest, RestoreWithoutCachedUserStaysRestoringUntilMeAnswers)
{
    storeTokens(auth.issueTokens(QStringLiteral("u-ann")));
    auth.setDelay(Endpoint::me, 150ms);
    const auto session = makeSession();
    const auto restoring = start(session->restore());
    // Waits until the request has reached the service. The delay then leaves time to see that the
    // state is still restoring with no cached user to show.
    ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/me")) == 1; }));
    EXPECT_EQ(session->state(), AuthState::restoring());
    finish(restoring);
    EXPECT_EQ(session->state(), AuthState::signedIn(ann()));
    EXPECT_EQ(cachedUser(), ann());
}

TEST_F(AuthSessionTest, RestoreWithoutCachedUserSignsOutButKeepsTheTokensWhenMeFails)
{
    for (const bool drop : {false, true}) {
        // Both rounds share one fixture, so the changes of the first must not count in the second.
        changes.clear();
        const auto tokens = auth.issueTokens(QStringLiteral("u-ann"));
        storeTokens(tokens);
        drop ? auth.drop(Endpoint::me) : auth.fail(Endpoint::me, 500);
        const auto session = makeSession();
        await(session->restore());
        await(keychain.drain());
        // With neither a cached user nor an answer there is nobody to sign in. The tokens stay, so
        // a later launch can try again.
        EXPECT_EQ(session->state(), AuthState::signedOut()) << (drop ? "dropped" : "500");
        EXPECT_EQ(changes, QList {AuthState::signedOut()});
        EXPECT_EQ(stored(AuthSession::kAccessTokenAccount), tokens.accessToken.toUtf8());
        EXPECT_EQ(stored(AuthSession::kRefreshTokenAccount), tokens.refreshToken.toUtf8());
    }
}

TEST_F(AuthSessionTest, RestoreWithoutCachedUserRefusedByMeClearsTheTokens)
{
    storeTokens(auth.issueTokens(QStringLiteral("u-ann")));
    // The counterpart to a failing /me: a refusal is final, so here the tokens go too.
    auth.refuse(Endpoint::me, 401);
    const auto session = makeSession();
    await(session->restore());
    await(keychain.drain());
    EXPECT_EQ(session->state(), AuthState::signedOut());
    EXPECT_EQ(secrets->count(), 0);
}

TEST_F(AuthSessionTest, RestoreRefreshesAStoredAccessTokenThatDoesNotParse)
{
    const auto tokens = auth.issueTokens(QStringLiteral("u-ann"));
    // The access token cannot be parsed but the refresh token is good, so the session has to
    // refresh before it can ask /me for the user.
    storeTokens({QStringLiteral("not a token"), tokens.refreshToken});
    const auto session = makeSession();
    await(session->restore());
    await(keychain.drain());
    EXPECT_EQ(session->state(), AuthState::signedIn(ann()));
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 1);
    ASSERT_TRUE(stored(AuthSession::kAccessTokenAccount));
    EXPECT_TRUE(auth.isValidAccessToken(QString::fromUtf8(*stored(AuthSession::kAccessTokenAccount))));
    EXPECT_NE(stored(AuthSession::kRefreshTokenAccount), tokens.refreshToken.toUtf8()) << "refresh tokens rotate";
}

TEST_F(AuthSessionTest, RestoreWithARefusedRefreshSignsOutOnce)
{
    // The service never issued this refresh token, so it refuses the refresh. No /me request may
    // follow, and the restore that depended on the refresh must not announce a second sign-out.
    storeTokens({QStringLiteral("not a token"), QStringLiteral("rt-unknown")});
    const auto session = makeSession();
    await(session->restore());
    await(keychain.drain());
    EXPECT_EQ(session->state(), AuthState::signedOut());
    EXPECT_EQ(changes, QList {AuthState::signedOut()});
    EXPECT_EQ(requestsTo(QStringLiteral("/me")), 0);
    EXPECT_EQ(secrets->count(), 0);
}

TEST_F(AuthSessionTest, AKeychainThatCannotBeReadCountsAsEmpty)
{
    storeTokens(auth.issueTokens(QStringLiteral("u-ann")));
    // The tokens are in the store but cannot be read. The restore must end signed out, as with an
    // empty keychain, instead of throwing.
    secrets->setFailure(-25308);
    const auto session = makeSession();
    await(session->restore());
    EXPECT_EQ(session->state(), AuthState::signedOut());
    EXPECT_EQ(authLog.first(), QStringLiteral("no stored refresh token"));
}

TEST_F(AuthSessionTest, ACachedUserThatDoesNotDecodeIsNone)
{
    // Valid JSON, but with the service's ISO date where the cache needs a number, so it must be
    // turned down just like the broken text.
    const QString isoDates = QStringLiteral(R"({"id":"u-ann","email":"a@b","createdAt":"2025-03-01T09:30:00Z"})");
    for (const QString &text : {QStringLiteral("{not json"), isoDates}) {
        changes.clear();
        storeTokens(auth.issueTokens(QStringLiteral("u-ann")));
        defaults.setValue(AuthSession::kCachedUserKey, text);
        // With /me failing, a cached user would be the one way to get signed in. A lone signedOut
        // therefore proves that the text was not accepted.
        auth.fail(Endpoint::me, 500);
        const auto session = makeSession();
        await(session->restore());
        EXPECT_EQ(changes, QList {AuthState::signedOut()}) << text.toStdString();
    }
}

// ---- Handing out access tokens ------------------------------------------------

TEST_F(AuthSessionTest, ThreeConcurrentCallersShareOneRefresh)
{
    const auto session = makeSession();
    await(signInAsAnn(*session));
    const QString first = await(session->accessTokenForRequest());
    // Drops the access token but not the refresh token, so the next request for a token has to
    // refresh.
    session->invalidateAccessToken();
    auth.setDelay(Endpoint::refresh, 100ms);

    // The refresh is held for 100 ms, so the second and third callers arrive while the first one's
    // request is still running.
    const auto a = start(session->accessTokenForRequest());
    const auto b = start(session->accessTokenForRequest());
    const auto c = start(session->accessTokenForRequest());
    for (const auto &caller : {a, b, c}) {
        finish(caller);
        ASSERT_FALSE(caller->error);
    }
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 1);
    EXPECT_EQ(*a->value, *b->value);
    EXPECT_EQ(*b->value, *c->value);
    EXPECT_NE(*a->value, first);
    EXPECT_TRUE(auth.isValidAccessToken(*a->value));
    // Joined callers leave the single flight to its starter, which ends it.
    EXPECT_EQ(await(session->accessTokenForRequest()), *a->value);
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 1);
}

TEST_P(AuthSessionRefusalTest, ARefusedRefreshReachesEveryCallerAndSignsOutOnce)
{
    const auto session = makeSession();
    await(signInAsAnn(*session));
    session->invalidateAccessToken();
    auth.refuse(Endpoint::refresh, GetParam());
    auth.setDelay(Endpoint::refresh, 100ms);
    // Forgets the sign-in, so the list below holds only what the refusal caused.
    changes.clear();

    // The elements of a braced list are evaluated from left to right, so the three calls start in
    // turn while the first refresh is still held back.
    const auto callers = {start(session->accessTokenForRequest()), start(session->accessTokenForRequest()),
                          start(session->accessTokenForRequest())};
    for (const auto &caller : callers) {
        // All callers must see the status itself, including the two that only joined the running
        // refresh.
        EXPECT_EQ(refreshFailure(finish(caller)), RefreshFailure::rejected(GetParam()));
    }
    await(keychain.drain());
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 1);
    EXPECT_EQ(session->state(), AuthState::signedOut());
    EXPECT_EQ(changes, QList {AuthState::signedOut()});
    EXPECT_EQ(secrets->count(), 0);
    EXPECT_FALSE(defaults.contains(AuthSession::kCachedUserKey));
    EXPECT_TRUE(session->wasRefused()) << "the sign-in view says the service ended the session";
}

// The service's refusal is kept for the sign-in view until the user signs in
// or out; signing out by choice never counts as one.
TEST_F(AuthSessionTest, ARefusedSessionIsKeptUntilTheNextSignInAndASignOutIsNoRefusal)
{
    const auto session = makeSession();
    await(signInAsAnn(*session));
    await(session->signOut());
    EXPECT_FALSE(session->wasRefused());

    await(signInAsAnn(*session));
    session->invalidateAccessToken();
    auth.refuse(Endpoint::refresh);
    // The returned failure does not matter here; the call is made so that a refresh runs and is
    // refused.
    awaitError<RefreshFailure>(session->accessTokenForRequest());
    EXPECT_TRUE(session->wasRefused());
    auth.normal(Endpoint::refresh);
    await(signInAsAnn(*session));
    EXPECT_FALSE(session->wasRefused());
}

TEST_F(AuthSessionTest, ATransientRefreshFailureChangesNothingAndTheNextRequestTriesAgain)
{
    const auto session = makeSession();
    await(signInAsAnn(*session));
    await(keychain.drain());
    const auto refreshToken = stored(AuthSession::kRefreshTokenAccount);
    session->invalidateAccessToken();
    auth.fail(Endpoint::refresh, 500);
    // Transient, in contrast to rejected: the user stays signed in and the refresh token is kept.
    EXPECT_EQ(awaitError<RefreshFailure>(session->accessTokenForRequest()), RefreshFailure::transient());
    EXPECT_EQ(session->state(), AuthState::signedIn(ann()));
    EXPECT_EQ(stored(AuthSession::kRefreshTokenAccount), refreshToken);

    auth.drop(Endpoint::refresh);
    EXPECT_EQ(awaitError<RefreshFailure>(session->accessTokenForRequest()), RefreshFailure::transient());

    // The answer has status 200 but lacks refreshToken, so it does not decode as a token pair.
    // That too must count as transient and not end the session.
    service.script("POST", QStringLiteral("/auth/refresh"), FakeResponse::json(200, R"({"accessToken":"a"})"));
    auth.normal(Endpoint::refresh);
    EXPECT_EQ(awaitError<RefreshFailure>(session->accessTokenForRequest()), RefreshFailure::transient());

    // The scripted answer is used up, so this request meets the normal route. No second invalidate
    // is needed: after three failed refreshes there is still no access token, and the kept refresh
    // token works.
    EXPECT_TRUE(auth.isValidAccessToken(await(session->accessTokenForRequest())));
}

TEST_F(AuthSessionTest, ATokenInsideItsLastTenSecondsIsRefreshedFirst)
{
    const auto session = makeSession();
    await(signInAsAnn(*session));
    const QString issued = await(session->accessTokenForRequest());
    const QDateTime expiry = AccessToken::parse(issued)->expiresAt;

    // With exactly ten seconds left the token is still handed out; at 9.9 seconds, below, it is
    // refreshed first. The limit itself thus belongs to the usable side.
    now = expiry.addMSecs(-10'000);
    EXPECT_EQ(await(session->accessTokenForRequest()), issued);
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 0);

    now = expiry.addMSecs(-9'900);
    const QString refreshed = await(session->accessTokenForRequest());
    EXPECT_NE(refreshed, issued);
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 1);
}

TEST_F(AuthSessionTest, AShortLivedTokenSwitchesProactiveRefreshOffForGood)
{
    // A token that lives five seconds is inside the ten-second margin from the moment it is
    // issued. Refreshing ahead would then happen on every request, so the session stops going by
    // the expiry.
    auth.setAccessTokenLifetime(5s);
    const auto session = makeSession();
    await(signInAsAnn(*session));
    const QString shortLived = await(session->accessTokenForRequest());
    now = now.addSecs(3600);
    EXPECT_EQ(await(session->accessTokenForRequest()), shortLived) << "handed out even after it expired";
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 0);

    // Only a dropped token is refreshed now.
    session->invalidateAccessToken();
    const QString refreshed = await(session->accessTokenForRequest());
    EXPECT_NE(refreshed, shortLived);
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 1);

    // Signing out and in again does not switch it back on.
    auth.setAccessTokenLifetime(15min);
    await(session->signOut());
    await(signInAsAnn(*session));
    const QString longLived = await(session->accessTokenForRequest());
    // One second is left, well inside the margin, and a session that still refreshed ahead would
    // ask for a new token. The same token and an unchanged request count show that it does not.
    now = AccessToken::parse(longLived)->expiresAt.addSecs(-1);
    EXPECT_EQ(await(session->accessTokenForRequest()), longLived);
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 1);
}

TEST_F(AuthSessionTest, ARefreshThatGivesNoUsableTokenFails)
{
    const auto session = makeSession();
    await(signInAsAnn(*session));
    session->invalidateAccessToken();
    // Both members are there, so the pair decodes, but "opaque" cannot be parsed as an access
    // token and the caller gets an error. The pair is stored all the same, so the new refresh
    // token is not lost.
    service.script("POST", QStringLiteral("/auth/refresh"),
                   FakeResponse::json(200, R"({"accessToken":"opaque","refreshToken":"rt-next"})"));
    EXPECT_EQ(awaitError<RefreshFailure>(session->accessTokenForRequest()), RefreshFailure::noRefreshToken());
    await(keychain.drain());
    EXPECT_EQ(stored(AuthSession::kAccessTokenAccount), QByteArray("opaque")) << "stored as issued";
    EXPECT_EQ(stored(AuthSession::kRefreshTokenAccount), QByteArray("rt-next"));
}

TEST_F(AuthSessionTest, AskingForATokenWhileSignedOutClearsAgainQuietly)
{
    const auto session = makeSession();
    await(session->restore());
    // The restore has already logged its sign-out. Emptying the list shows that the next call logs
    // nothing of its own.
    authLog.clear();
    EXPECT_EQ(awaitError<RefreshFailure>(session->accessTokenForRequest()), RefreshFailure::noRefreshToken());
    EXPECT_TRUE(authLog.isEmpty());
    // The one change comes from restore(); asking for a token must not announce signedOut again.
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(AuthSessionTest, ASessionGoneDuringARefreshFailsItsCallers)
{
    auto session = makeSession();
    await(signInAsAnn(*session));
    session->invalidateAccessToken();
    auth.setDelay(Endpoint::refresh, 100ms);
    const auto caller = start(session->accessTokenForRequest());
    // The refresh is still waiting for its answer when the session is destroyed. The suspended
    // call must notice this when it resumes and fail, without using the object that is gone.
    session.reset();
    EXPECT_EQ(refreshFailure(finish(caller)), RefreshFailure::noRefreshToken());
}

// ---- Signing in and out --------------------------------------------------------

TEST_F(AuthSessionTest, SignInKeepsTheTokensAndCachesTheUser)
{
    const auto session = makeSession();
    QList<bool> signingIn;
    // Reads the property inside the signal, so true then false also proves that the value is
    // already set when the signal arrives, and that each change is announced once.
    QObject::connect(session.get(), &AuthSession::isSigningInChanged,
                     [&] { signingIn.append(session->isSigningIn()); });
    await(signInAsAnn(*session));
    await(keychain.drain());

    EXPECT_EQ(session->state(), AuthState::signedIn(ann()));
    EXPECT_EQ(changes, QList {AuthState::signedIn(ann())});
    EXPECT_EQ(signingIn, (QList<bool> {true, false}));
    EXPECT_EQ(session->signInError(), std::nullopt);
    // Compared as an object, so the order of the members does not matter but an extra one would
    // fail.
    EXPECT_EQ(QJsonDocument::fromJson(service.requests().first().body).object(),
              (QJsonObject {{QStringLiteral("email"), QStringLiteral("ann@example.com")},
                            {QStringLiteral("password"), kPassword}}));
    ASSERT_TRUE(stored(AuthSession::kAccessTokenAccount));
    EXPECT_TRUE(auth.isValidAccessToken(QString::fromUtf8(*stored(AuthSession::kAccessTokenAccount))));
    EXPECT_TRUE(auth.isValidRefreshToken(QString::fromUtf8(*stored(AuthSession::kRefreshTokenAccount))));

    // The cache survives a new process: compact JSON text, dates as seconds since 2001.
    defaults.sync();
    const QSettings reopened(defaults.fileName(), QSettings::IniFormat);
    const QJsonObject cached
        = QJsonDocument::fromJson(reopened.value(AuthSession::kCachedUserKey).toString().toUtf8()).object();
    // Ann has neither an avatar nor a verification date, so those keys must be missing from the
    // cache, not null.
    EXPECT_EQ(cached.keys(),
              (QStringList {QStringLiteral("createdAt"), QStringLiteral("email"), QStringLiteral("id"),
                            QStringLiteral("name")}));
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // From the start of 2001 to 1 March 2025, 09:30 UTC, it is 8825 days and 34200 seconds, so the
    // cached number must be 762514200.
    EXPECT_EQ(cached.value(QStringLiteral("createdAt")).toDouble(), static_cast<double>(reference.secsTo(kAnnCreated)));
}

TEST_F(AuthSessionTest, ARefusedSignInShowsTheServiceMessage)
{
    const auto session = makeSession();
    await(session->signIn(QStringLiteral("ann@example.com"), QStringLiteral("wrong")));
    EXPECT_EQ(session->signInError(), QStringLiteral("Invalid email or password"));
    EXPECT_FALSE(session->isSigningIn());
    // No restore ran, so restoring is where the session began. A failed sign-in must not move it
    // to signedOut.
    EXPECT_EQ(session->state(), AuthState::restoring());
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(AuthSessionTest, ASignInAnswerThatDoesNotDecodeShowsTheTransportText)
{
    // The login succeeds by its status but lacks the refresh token and the user. Nothing may be
    // taken from such an answer, and the user sees the text for a transport error.
    service.script("POST", QStringLiteral("/auth/login"), FakeResponse::json(200, R"({"accessToken":"a"})"));
    const auto session = makeSession();
    await(signInAsAnn(*session));
    EXPECT_EQ(session->signInError(), APIError::transport(service.baseURL()).message());
    EXPECT_FALSE(session->isSigningIn());
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(AuthSessionTest, ASuccessfulSignInClearsTheLastError)
{
    const auto session = makeSession();
    // Leaves an error behind for the successful sign-in to clear.
    await(session->signIn(QStringLiteral("ann@example.com"), QStringLiteral("wrong")));
    await(signInAsAnn(*session));
    EXPECT_EQ(session->signInError(), std::nullopt);
}

TEST_F(AuthSessionTest, RedeemingAHandoffTicketSignsIn)
{
    const auto session = makeSession();
    // A ticket must lead to the same end as a password: the user signed in, both tokens stored and
    // the user cached.
    await(session->redeemHandoff(auth.issueHandoffTicket(QStringLiteral("u-ann"))));
    await(keychain.drain());
    EXPECT_EQ(session->state(), AuthState::signedIn(ann()));
    EXPECT_EQ(secrets->count(), 2);
    EXPECT_EQ(cachedUser(), ann());
}

TEST_F(AuthSessionTest, ARefusedTicketReachesTheCallerAndChangesNothing)
{
    const auto session = makeSession();
    // A failed password sign-in first sets an error text. The refused ticket must throw to its
    // caller and leave that text as it was.
    await(session->signIn(QStringLiteral("ann@example.com"), QStringLiteral("wrong")));
    const auto error = session->signInError();
    EXPECT_EQ(awaitError<APIError>(session->redeemHandoff(QStringLiteral("bogus"))).status(), 401);
    EXPECT_EQ(session->signInError(), error);
    EXPECT_EQ(session->state(), AuthState::restoring());
    EXPECT_EQ(secrets->count(), 0);
}

TEST_F(AuthSessionTest, SignOutTellsTheServiceAndClearsTheSession)
{
    const auto session = makeSession();
    await(signInAsAnn(*session));
    await(keychain.drain());
    // Copied beforehand, as the sign-out removes it from the store.
    const QString refreshToken = QString::fromUtf8(*stored(AuthSession::kRefreshTokenAccount));
    await(session->signOut());
    await(keychain.drain());

    ASSERT_EQ(requestsTo(QStringLiteral("/auth/logout")), 1);
    EXPECT_EQ(QJsonDocument::fromJson(service.requests().last().body).object(),
              (QJsonObject {{QStringLiteral("refreshToken"), refreshToken}}));
    // The refresh token in the body identifies the session, so the logout does not depend on a
    // usable access token.
    EXPECT_TRUE(service.requests().last().header("Authorization").isEmpty());
    EXPECT_FALSE(auth.isValidRefreshToken(refreshToken));
    EXPECT_EQ(session->state(), AuthState::signedOut());
    EXPECT_EQ(secrets->count(), 0);
    EXPECT_FALSE(defaults.contains(AuthSession::kCachedUserKey));
    EXPECT_EQ(authLog.last(), QStringLiteral("signed out"));
    // The access token must also be gone from memory, not just from the store.
    EXPECT_EQ(awaitError<RefreshFailure>(session->accessTokenForRequest()), RefreshFailure::noRefreshToken());
}

TEST_F(AuthSessionTest, SignOutWhileTheServiceIsUnreachableClearsAllTheSame)
{
    storeTokens(auth.issueTokens(QStringLiteral("u-ann")));
    cacheUser(ann());
    const auto session = makeSession(unreachableURL());
    await(session->restore());
    // Stops here if the cached sign-in failed, since the sign-out below would then have no session
    // to clear.
    ASSERT_EQ(session->state(), AuthState::signedIn(ann()));
    await(session->signOut());
    await(keychain.drain());
    EXPECT_EQ(session->state(), AuthState::signedOut());
    EXPECT_EQ(secrets->count(), 0);
    EXPECT_FALSE(defaults.contains(AuthSession::kCachedUserKey));
}

TEST_F(AuthSessionTest, SignOutWithoutRefreshTokenSendsNothing)
{
    const auto session = makeSession();
    // Without a refresh token there is nothing to tell the service, but the state must still leave
    // restoring.
    await(session->signOut());
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(session->state(), AuthState::signedOut());
}

TEST_F(AuthSessionTest, RefreshUserSignsInWithTheNewUserAndIgnoresFailures)
{
    const auto session = makeSession();
    await(signInAsAnn(*session));
    // Changed on the service after the sign-in, so the new avatar can reach the session only
    // through /me.
    auth.account(QStringLiteral("u-ann"))->avatarUrl = QStringLiteral("https://cdn.example/ann.png");
    await(session->refreshUser());
    User withAvatar = ann();
    withAvatar.avatarUrl = QStringLiteral("https://cdn.example/ann.png");
    EXPECT_EQ(session->state(), AuthState::signedIn(withAvatar));
    EXPECT_EQ(cachedUser(), withAvatar);

    auth.fail(Endpoint::me, 500);
    // Makes the two sides differ again: if the session took anything from the failed request, the
    // new name would show.
    auth.account(QStringLiteral("u-ann"))->name = QStringLiteral("Someone else");
    await(session->refreshUser());
    EXPECT_EQ(session->state(), AuthState::signedIn(withAvatar));
}

// ---- Ordering and answers that arrive too late ------------------------------

TEST_F(AuthSessionTest, SignOutRemovalsAreNotOvertakenBySlowWrites)
{
    // The token writes of the sign-in are still pending when the sign-out asks for the removals.
    secrets->setLatency(MemorySecretStore::Operation::write, 300ms);
    const auto session = makeSession();
    await(signInAsAnn(*session));
    await(session->signOut());
    await(keychain.drain());
    EXPECT_EQ(secrets->count(), 0) << "the tokens would come back at the next launch";
    // The journal gives the order in which the store was worked on. A removal ahead of its write
    // would leave a token behind.
    EXPECT_EQ(secrets->journal(),
              (QStringList {QStringLiteral("write accessToken"), QStringLiteral("write refreshToken"),
                            QStringLiteral("remove accessToken"), QStringLiteral("remove refreshToken")}));
}

// A quit right after a sign-in or a refresh awaits the flush; the next
// launch must find the newest tokens, not the older pair or none.
TEST_F(AuthSessionTest, AFlushedKeychainHoldsTheNewestTokensForTheNextLaunch)
{
    secrets->setLatency(MemorySecretStore::Operation::write, 300ms);
    const auto session = makeSession();
    await(signInAsAnn(*session));
    // Refreshes although the access token is still good, which queues a second pair of writes
    // behind the slow first one.
    const TokenPair refreshed = await(session->refreshTokens());
    await(session->flushKeychain());
    EXPECT_EQ(stored(AuthSession::kAccessTokenAccount), refreshed.accessToken.toUtf8());
    EXPECT_EQ(stored(AuthSession::kRefreshTokenAccount), refreshed.refreshToken.toUtf8());
    // Two writes from the sign-in and two from the refresh; the later pair must be the one that
    // remains.
    EXPECT_EQ(secrets->journal().size(), 4);

    // A second session over the same store and settings stands for the next launch. It must hand
    // out the refreshed access token as it is.
    const auto nextLaunch = makeSession();
    await(nextLaunch->restore());
    EXPECT_EQ(nextLaunch->state(), AuthState::signedIn(ann()));
    EXPECT_EQ(await(nextLaunch->accessTokenForRequest()), refreshed.accessToken);
}

TEST_F(AuthSessionTest, ARefreshFinishingAfterSignOutStoresNothing)
{
    const auto session = makeSession();
    await(signInAsAnn(*session));
    session->invalidateAccessToken();
    auth.setDelay(Endpoint::refresh, 200ms);
    const auto caller = start(session->accessTokenForRequest());
    // Makes sure the refresh is on its way before the sign-out, so its answer comes back to a
    // session that has ended.
    ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/auth/refresh")) == 1; }));
    await(session->signOut());

    EXPECT_EQ(refreshFailure(finish(caller)), RefreshFailure::noRefreshToken());
    await(keychain.drain());
    EXPECT_EQ(session->state(), AuthState::signedOut());
    EXPECT_EQ(secrets->count(), 0);
    // A token stored by the late answer would appear as a write after this removal.
    EXPECT_EQ(secrets->journal().last(), QStringLiteral("remove refreshToken"));
    EXPECT_EQ(awaitError<RefreshFailure>(session->accessTokenForRequest()), RefreshFailure::noRefreshToken());
    // Still one: the call above fails without sending anything.
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), 1);
}

// The parameter says whether Ann's late refresh is refused (true) or answered with new tokens
// (false).
class AuthSessionNextSessionTest : public AuthSessionTest, public ::testing::WithParamInterface<bool>
{
};

INSTANTIATE_TEST_SUITE_P(RefusedOrNot, AuthSessionNextSessionTest, ::testing::Bool());

// A refresh of Ann's session answers (or is refused) only after she signed out
// and Bob signed in: Bob's session stays as it is.
TEST_P(AuthSessionNextSessionTest, ALateRefreshLeavesTheNextSessionAlone)
{
    auth.addAccount({.id = QStringLiteral("u-bob"), .email = QStringLiteral("bob@example.com"), .password = kPassword});
    const auto session = makeSession();
    await(signInAsAnn(*session));
    session->invalidateAccessToken();
    // Long enough to outlast a sign-out and a sign-in on a loaded machine.
    auth.setDelay(Endpoint::refresh, 3s);
    if (GetParam()) {
        auth.refuse(Endpoint::refresh, 401);
    }
    const auto caller = start(session->accessTokenForRequest());
    // Ann's request must have reached the service before she signs out, or there would be no late
    // answer to test.
    ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/auth/refresh")) == 1; }));
    await(session->signOut());
    await(session->signIn(QStringLiteral("bob@example.com"), kPassword));
    ASSERT_EQ(session->state().user()->id, QStringLiteral("u-bob"));
    QString bobToken = await(session->accessTokenForRequest());
    // Left out when refreshes are refused, because the route would then refuse Bob's refresh as
    // well and end his session.
    if (!GetParam()) {
        // A refresh Bob needs now is his own: he does not join Ann's.
        session->invalidateAccessToken();
        const auto bobRefresh = start(session->accessTokenForRequest());
        // Ann's refresh began earlier and has the same delay. If it were already done, the two
        // would not overlap and the check would prove nothing.
        ASSERT_FALSE(caller->done) << "Ann's refresh should still be running";
        ASSERT_FALSE(finish(bobRefresh).error);
        bobToken = *bobRefresh->value;
    }

    // Even with a 401 her caller gets noRefreshToken, not rejected: the refusal concerns a session
    // that is already over and must not sign Bob out.
    EXPECT_EQ(refreshFailure(finish(caller)), RefreshFailure::noRefreshToken());
    await(keychain.drain());
    EXPECT_EQ(session->state().user()->id, QStringLiteral("u-bob"));
    EXPECT_EQ(await(session->accessTokenForRequest()), bobToken);
    // Asks the service whose token is stored, which shows that Ann's answer did not overwrite
    // Bob's pair.
    EXPECT_EQ(auth.accountForAccessToken(QString::fromUtf8(*stored(AuthSession::kAccessTokenAccount))),
              QStringLiteral("u-bob"));
    EXPECT_TRUE(auth.isValidRefreshToken(QString::fromUtf8(*stored(AuthSession::kRefreshTokenAccount))));
    // When refused, the only request is Ann's; otherwise Bob's own refresh makes two.
    EXPECT_EQ(requestsTo(QStringLiteral("/auth/refresh")), GetParam() ? 1 : 2);
}

TEST_F(AuthSessionTest, AUserReadBeforeSignOutDoesNotSignBackIn)
{
    const auto session = makeSession();
    await(signInAsAnn(*session));
    auth.setDelay(Endpoint::me, 200ms);
    const auto refreshing = start(session->refreshUser());
    // The request for the user is on its way before the sign-out, and the 200 ms delay lets the
    // answer arrive after it.
    ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/me")) == 1; }));
    await(session->signOut());
    finish(refreshing);
    // The late user must neither sign Ann back in nor return to the cache, where the next launch
    // would find it.
    EXPECT_EQ(session->state(), AuthState::signedOut());
    EXPECT_FALSE(defaults.contains(AuthSession::kCachedUserKey));
}

} // namespace
