/*
 * Runs a real session, presence socket and workspace endpoints against a fake service to check
 * that they share one token refresh. The fixture signs in first; each test then connects the
 * socket, has the service close it, and lets the reconnect wait pass on a virtual clock so that
 * the socket asks for a new token. The outcome is read from what the service received, meaning
 * auth frames and HTTP requests, and from the session states recorded after sign-in.
 */
#include "fakeservice/FakeAuthRoutes.h"
#include "fakeservice/FakeService.h"
#include "service/AuthSession.h"
#include "service/RefreshFailure.h"
#include "service/WorkspacesAPI.h"
#include "support/Await.h"
#include "support/MemorySecretStore.h"
#include "workspace/PresenceSocket.h"
#include "workspace/PresenceTestSupport.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kRefreshPath = QStringLiteral("/auth/refresh");
const QString kWorkspacesPath = QStringLiteral("/workspaces");

// The signed-in session as the application wires it: the presence socket and
// the endpoints take their tokens from it, and the fake service checks every
// token the socket authenticates with against the ones it issued.
class SessionTokenProviders : public ::testing::Test
{
protected:
    // The account has to exist before the sign-in, and the token check is in place before any test
    // connects the socket. State changes are recorded only from the end of setup, so `states`
    // starts empty and the sign-in itself never appears in it.
    void SetUp() override
    {
        ASSERT_TRUE(serviceStarted);
        auth.addAccount({.id = QStringLiteral("u-ann"),
                         .email = QStringLiteral("ann@example.com"),
                         .password = QStringLiteral("correct horse")});
        service.workspaceState().setSignedInUser(
            service.workspaceState().addUser(QStringLiteral("ann@example.com")).id);
        service.presence().acceptsToken = [this](const QString &token) { return auth.isValidAccessToken(token); };
        await(session.signIn(QStringLiteral("ann@example.com"), QStringLiteral("correct horse")));
        ASSERT_EQ(session.state().kind(), AuthState::Kind::signedIn);
        QObject::connect(&session, &AuthSession::stateChanged, [this] { states.append(session.state()); });
    }

    void TearDown() override
    {
        socket.stop();
        await(session.flushKeychain());
    }

    // One entry for each auth frame the service holds, so the size also tells how many times the
    // socket has tried to authenticate.
    QStringList authTokens()
    {
        QStringList tokens;
        for (const FakePresenceFrame &frame : service.presence().framesNamed(QStringLiteral("auth"))) {
            tokens.append(frame.data.value(QStringLiteral("accessToken")).toString());
        }
        return tokens;
    }

    // Returns copies taken at the time of the call. Ask again after each step, since an earlier
    // result does not grow with later requests.
    QList<FakeRequest> requestsTo(const QString &path) const
    {
        QList<FakeRequest> found;
        std::copy_if(service.requests().cbegin(), service.requests().cend(), std::back_inserter(found),
                     [&path](const FakeRequest &request) { return request.path() == path; });
        return found;
    }
    qsizetype refreshRequests() const { return requestsTo(kRefreshPath).size(); }

    bool connected() const
    {
        return eventually([this] { return socket.status() == PresenceStatus::connected(); });
    }

    // Once the socket waits to reconnect, lets its wait pass on the virtual clock.
    bool reconnectWaitPasses()
    {
        // The length of the wait is read from the status, so the socket must have reached the
        // waiting state before the clock is advanced.
        if (!eventually([this] { return socket.status().kind == PresenceStatus::Kind::waitingToReconnect; })) {
            return false;
        }
        clock.advance(inSeconds(socket.status().afterSeconds));
        return true;
    }

    // Declared first so that it is destroyed last: the capturing message handler stays installed
    // while the other members are built and torn down.
    PresenceLog log;
    FakeService service;
    // Before the members below, which take the service's address.
    const bool serviceStarted = service.start();
    FakeAuthRoutes auth {service};
    QNetworkAccessManager network;
    QTemporaryDir folder;
    QSettings defaults {folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    Keychain keychain {QStringLiteral("com.plendix.test.session"), std::nullopt, std::make_shared<MemorySecretStore>()};
    // The order of members matters here. The session uses the network manager, keychain and
    // settings above it, and the socket and endpoints below take their token providers from it.
    AuthSession session {APIClient(service.baseURL(), &network, 5s), keychain, defaults};
    ManualClock clock;
    PresenceSocket socket {service.baseURL(), session.presenceTokenProvider(), clock.clock().sleep};
    WorkspacesAPI endpoints {APIClient(service.baseURL(), &network, 5s), session.accessTokenProvider()};
    QList<AuthState> states;
};

TEST_F(SessionTokenProviders, ARefusedTokenIsRefreshedOnceAndTheNewOneAuthenticates)
{
    socket.connectTo(kWorkspace);
    ASSERT_TRUE(connected());
    // `value(0)` gives an empty string when no frame was recorded, so the next assertion fails
    // cleanly instead of reading out of range.
    const QString first = authTokens().value(0);
    ASSERT_TRUE(auth.isValidAccessToken(first));

    service.presence().closeAll(4001);
    ASSERT_TRUE(reconnectWaitPasses());
    // Waiting for the second auth frame proves that a new attempt was made before the connected
    // status is checked again.
    ASSERT_TRUE(eventually([this] { return authTokens().size() == 2; }));
    ASSERT_TRUE(connected());
    EXPECT_EQ(refreshRequests(), 1);
    const QString second = authTokens().at(1);
    EXPECT_NE(second, first);
    EXPECT_TRUE(auth.isValidAccessToken(second));

    // The endpoints carry the same fresh token, without another refresh.
    await(endpoints.listWorkspaces());
    ASSERT_EQ(requestsTo(kWorkspacesPath).size(), 1);
    EXPECT_EQ(requestsTo(kWorkspacesPath).first().header("Authorization"), "Bearer " + second.toUtf8());
    EXPECT_EQ(refreshRequests(), 1);
    // A successful refresh swaps the token without a change of session state.
    EXPECT_TRUE(states.isEmpty());
}

// The socket's forced refresh and an endpoint that asks meanwhile share one
// refresh; its refusal signs the user out once and reaches both.
TEST_F(SessionTokenProviders, ARefusedRefreshSignsOutOnceForTheSocketAndTheEndpoints)
{
    socket.connectTo(kWorkspace);
    ASSERT_TRUE(connected());
    auth.refuse(FakeAuthRoutes::Endpoint::refresh, 401);
    // The delay keeps the refused refresh in flight long enough for the listing to start while it
    // is still pending. Without it the refusal could arrive first, and the two callers would not
    // be sharing one refresh.
    auth.setDelay(FakeAuthRoutes::Endpoint::refresh, 200ms);

    service.presence().closeAll(4001);
    ASSERT_TRUE(reconnectWaitPasses());
    // The listing must not start until the service has seen the socket's refresh, so that the
    // socket is the one that began it.
    ASSERT_TRUE(eventually([this] { return refreshRequests() == 1; }));
    const auto listing = start(endpoints.listWorkspaces());
    const awaitDetail::Outcome<QList<Workspace>> &outcome = finish(listing);

    ASSERT_TRUE(outcome.error);
    // The stored exception has to be rethrown to learn its type; the catch-all turns any other
    // type into a test failure.
    try {
        std::rethrow_exception(outcome.error);
    } catch (const RefreshFailure &failure) {
        EXPECT_EQ(failure, RefreshFailure::rejected(401));
    } catch (...) {
        ADD_FAILURE() << "expected the refresh's refusal";
    }
    EXPECT_EQ(states, QList<AuthState> {AuthState::signedOut()});
    EXPECT_EQ(refreshRequests(), 1);
    // The single frame is the one from the first connection.
    EXPECT_EQ(authTokens().size(), 1) << "no auth frame without a token";
    // The listing failed while getting its token, so its own request never reached the service.
    EXPECT_TRUE(requestsTo(kWorkspacesPath).isEmpty());
}

} // namespace
