/*
 * Tests how APIClient joins addresses, builds requests and turns every kind of failure into an
 * APIError. Most tests script an answer on a local FakeService, send through a client made by the
 * fixture, and await either the returned bytes or the error. The service also records what it
 * received, which shows the exact request and how many attempts were made. Failures without a
 * usable HTTP answer are expected with status 0 and a message that names the base address, or the
 * path when that is malformed.
 */
#include "service/APIClient.h"
#include "fakeservice/FakeService.h"
#include "service/ServicePrinters.h"
#include "support/Await.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Gives each test its own running service and network session. Clients only point at the session,
// so it has to outlive their requests. Members are destroyed in reverse order, so the session goes
// before the service it talks to.
class APIClientTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a service
    // that did not start.
    void SetUp() override { ASSERT_TRUE(service.start()); }

    APIClient client(const QString &basePath = QStringLiteral("/api"), std::chrono::milliseconds timeout = 5s)
    {
        // The base path is appended as plain text, so it has to bring its own leading slash.
        return APIClient(QUrl(service.baseURL().toString() + basePath), &session, timeout);
    }

    FakeService service;
    QNetworkAccessManager session;
};

TEST(APIClientJoin, KeepsTheBasePathAndTheQuery)
{
    struct Case
    {
        const char *base;
        const char *path;
        const char *expected;
    };
    // One leading slash on the path, or a trailing one on the base, makes no difference: the base
    // path stays. A second leading slash makes the path replace it, so //me under /api/v1 ends at
    // /me.
    const Case cases[] = {
        {"https://h.example/api", "/workspaces/by-slug/acme", "https://h.example/api/workspaces/by-slug/acme"},
        {"https://h.example/api/", "/workspaces/by-slug/acme", "https://h.example/api/workspaces/by-slug/acme"},
        {"https://h.example/api", "workspaces", "https://h.example/api/workspaces"},
        {"https://h.example", "/me", "https://h.example/me"},
        {"https://h.example/api", "/rooms?limit=100&cursor=abc", "https://h.example/api/rooms?limit=100&cursor=abc"},
        {"https://h.example/api/v1", "//me", "https://h.example/me"},
        {"https://h.example/api", "/a%2Fb", "https://h.example/api/a%2Fb"},
    };
    for (const Case &c : cases) {
        const auto url = APIClient::url(QString::fromUtf8(c.path), QUrl(QString::fromUtf8(c.base)));
        ASSERT_TRUE(url.has_value()) << c.path;
        // The fully encoded form keeps %2F apart from a real slash, which the last case depends
        // on.
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(c.expected)) << c.base << " + " << c.path;
    }
    // Here %zz is no valid percent escape, and the join gives no address instead of a repaired
    // one.
    EXPECT_FALSE(APIClient::url(QStringLiteral("/bad path%zz"), QUrl(QStringLiteral("https://h.example"))));
}

TEST_F(APIClientTest, SendsMethodPathHeadersAndBody)
{
    // The route is matched by path alone; the query sent below shows up only in the recorded
    // target.
    service.route("POST", QStringLiteral("/api/rooms"),
                  [](const FakeRequest &, const auto &) { return FakeResponse::json(201, R"({"id":"r1"})"); });
    const QByteArray answer = await(client().sendReturningData(
        QStringLiteral("POST"), QStringLiteral("/rooms?limit=5"),
        QJsonObject {{QStringLiteral("name"), QStringLiteral("Lab")}}, QStringLiteral("tok")));
    EXPECT_EQ(answer, QByteArray(R"({"id":"r1"})"));

    // This must stop the test on failure, because first() on an empty list is undefined.
    ASSERT_EQ(service.requests().size(), 1);
    const FakeRequest &request = service.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/rooms?limit=5");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Comparing the parsed value leaves the spacing of the JSON text free.
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("name")).toString(),
              QStringLiteral("Lab"));
}

TEST_F(APIClientTest, WithoutBodyOrTokenSendsNeitherHeader)
{
    service.route("POST", QStringLiteral("/api/auth/logout"),
                  [](const FakeRequest &, const auto &) { return FakeResponse::json(204, {}); });
    EXPECT_TRUE(await(client().sendReturningData(QStringLiteral("POST"), QStringLiteral("/auth/logout"))).isEmpty());
    const FakeRequest &request = service.requests().first();
    EXPECT_TRUE(request.header("Content-Type").isEmpty());
    // Asks for the key itself, since an empty value alone would not prove that the header was left
    // out.
    EXPECT_FALSE(request.headers.contains("authorization"));
    EXPECT_TRUE(request.body.isEmpty());

    // An empty token is not the same as no token: the header is still sent, with nothing after the
    // scheme.
    await(client().sendReturningData(QStringLiteral("POST"), QStringLiteral("/auth/logout"), std::nullopt, QString()));
    EXPECT_EQ(service.requests().last().header("Authorization"), "Bearer");
}

TEST_F(APIClientTest, StatusesOutside2xxBecomeDecodedErrorsAfterOneAttempt)
{
    struct Case
    {
        int status;
        QByteArray body;
        bool succeeds;
        QString message;
    };
    const Case cases[] = {
        {200, "{}", true, {}},
        {201, "{}", true, {}},
        {204, {}, true, {}},
        {300, "{}", false, QStringLiteral("Request failed with status 300")},
        {401, R"({"message":"Unauthorized"})", false, QStringLiteral("Unauthorized")},
        {404, "<html>nope</html>", false, QStringLiteral("Request failed with status 404")},
    };
    for (const Case &c : cases) {
        // The fixture lives through all cases, so the record is emptied to let the count below
        // stand for one case.
        service.clearRequests();
        service.script("GET", QStringLiteral("/api/me"), FakeResponse::json(c.status, c.body));
        // The client is a temporary that is gone after this statement, while the task is awaited
        // later, so the task must not depend on the client object.
        auto task = client().sendReturningData(QStringLiteral("GET"), QStringLiteral("/me"));
        if (c.succeeds) {
            EXPECT_EQ(await(std::move(task)), c.body) << c.status;
        } else {
            // A 300 counts as a failure like any 4xx. A body without a usable message, such as the
            // HTML one, falls back to a text with the status number.
            const APIError error = awaitError<APIError>(std::move(task));
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.message(), c.message);
        }
        // One recorded request shows that a failed status is not retried.
        EXPECT_EQ(service.requests().size(), 1) << c.status;
    }
}

TEST_F(APIClientTest, UnreachablePortNamesTheBaseAddressOnly)
{
    // Listening without a port number lets the system pick a free one. Once closed, nothing
    // answers there and the connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    const QUrl base(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort));
    const APIError error = awaitError<APIError>(
        APIClient(base, &session).sendReturningData(QStringLiteral("GET"), QStringLiteral("/me")));
    EXPECT_EQ(error.status(), 0);
    // The message holds the base address without the /me that was asked for.
    EXPECT_EQ(error.message(), QStringLiteral("Could not reach %1: nothing is listening there.").arg(base.toString()));
}

TEST_F(APIClientTest, TimeOutNamesTheReason)
{
    FakeResponse slow = FakeResponse::json(200, "{}");
    // Far longer than the 100 ms timeout below, so the client gives up first.
    slow.delay = 5s;
    service.script("GET", QStringLiteral("/api/me"), slow);
    const APIError error = awaitError<APIError>(
        client(QStringLiteral("/api"), 100ms).sendReturningData(QStringLiteral("GET"), QStringLiteral("/me")));
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.message(),
              QStringLiteral("Could not reach %1/api: the request timed out.").arg(service.baseURL().toString()));
}

// Qt's HTTP stack reads an answer that is not HTTP as a connection that
// broke before its status line, so both faults read as a lost connection.
TEST_F(APIClientTest, FaultsBelowHttpReadAsALostConnection)
{
    service.script("GET", QStringLiteral("/api/garbage"), FakeResponse::notHttp(), FakeService::kEveryTime);
    service.script("GET", QStringLiteral("/api/dropped"), FakeResponse::dropped(), FakeService::kEveryTime);
    const QString expected
        = QStringLiteral("Could not reach %1/api: no network connection.").arg(service.baseURL().toString());
    for (const QString &path : {QStringLiteral("/garbage"), QStringLiteral("/dropped")}) {
        // Comparing whole errors also requires that there are no field errors and no code.
        EXPECT_EQ(awaitError<APIError>(client().sendReturningData(QStringLiteral("GET"), path)), APIError(0, expected))
            << path.toStdString();
    }
}

// A transfer that breaks after a valid status line is not an answer: a cut
// body must never pass for the whole one, whatever the status said.
TEST_F(APIClientTest, ABodyCutShortIsALostConnectionNotAnAnswer)
{
    for (const int status : {200, 404}) {
        service.script("GET", QStringLiteral("/api/me"), FakeResponse::cutShort(status, R"({"id")", 100));
        const APIError error
            = awaitError<APIError>(client().sendReturningData(QStringLiteral("GET"), QStringLiteral("/me")));
        // The status line did arrive, but neither 200 nor 404 may show through once the body is
        // incomplete.
        EXPECT_EQ(error.status(), 0) << status;
        // Only the start is compared, which leaves the reason after the colon open.
        EXPECT_TRUE(
            error.message().startsWith(QStringLiteral("Could not reach %1/api: ").arg(service.baseURL().toString())))
            << error.message().toStdString();
    }
}

// The session deletes its unfinished replies when it goes; whoever waits on
// one must still hear of it.
TEST_F(APIClientTest, ASessionThatGoesMidRequestEndsTheRequest)
{
    FakeResponse slow = FakeResponse::json(200, "{}");
    slow.delay = 10s;
    service.script("GET", QStringLiteral("/api/me"), slow);
    // A session of its own, so that it can be destroyed while the fixture's session stays intact.
    auto doomed = std::make_unique<QNetworkAccessManager>();
    const auto outcome = start(APIClient(QUrl(service.baseURL().toString() + QStringLiteral("/api")), doomed.get())
                                   .sendReturningData(QStringLiteral("GET"), QStringLiteral("/me")));
    // The request must have reached the service before the session goes; otherwise the test would
    // not cover a request in flight. The delay of 10 s keeps the answer from arriving first.
    ASSERT_TRUE(spinUntil([&] { return !service.requests().isEmpty(); }));
    doomed.reset();
    // The point is that the waiting task ends at all, and does not hang on a reply that no longer
    // exists.
    ASSERT_TRUE(finish(outcome).done);
    // Rethrowing a null exception pointer is undefined, so the test has to stop here if there was
    // no error.
    ASSERT_TRUE(outcome->error);
    try {
        std::rethrow_exception(outcome->error);
    } catch (const APIError &error) {
        EXPECT_EQ(error.status(), 0);
    } catch (...) {
        ADD_FAILURE() << "expected an APIError";
    }
}

TEST_F(APIClientTest, OnlyHttpSchemesAndPlainHttpOnlyToLoopback)
{
    for (const char *base : {"file:///etc", "qrc:/api", "data:text/plain,x", "ftp://127.0.0.1/"}) {
        const APIError error
            = awaitError<APIError>(APIClient(QUrl(QString::fromUtf8(base)), &session)
                                       .sendReturningData(QStringLiteral("GET"), QStringLiteral("/me")));
        // A refused scheme in the base is reported in the same words as a bad path, and names the
        // path.
        EXPECT_EQ(error, APIError(0, QStringLiteral("Malformed path: /me"))) << base;
    }
    // An absolute address given as the path does not get around the scheme rule, even with a valid
    // http base.
    const APIError absolute
        = awaitError<APIError>(client().sendReturningData(QStringLiteral("GET"), QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(absolute.message(), QStringLiteral("Malformed path: file:///etc/passwd"));

    // Plain http to a host that is not loopback ends in an error that says so.
    const QUrl remote(QStringLiteral("http://api.example.com/v1"));
    const APIError insecure = awaitError<APIError>(
        APIClient(remote, &session).sendReturningData(QStringLiteral("GET"), QStringLiteral("/me")));
    EXPECT_EQ(insecure.message(),
              QStringLiteral("Could not reach http://api.example.com/v1: the connection was refused as insecure."));
    // The record is still empty after all the refusals above, including the one that used the
    // fixture's own client.
    EXPECT_TRUE(service.requests().isEmpty());

    for (const char *host : {"localhost", "127.0.0.2", "[::1]"}) {
        EXPECT_TRUE(APIClient::isLoopbackHost(QUrl(QStringLiteral("http://%1:1/").arg(QLatin1String(host))))) << host;
    }
    EXPECT_FALSE(APIClient::isLoopbackHost(QUrl(QStringLiteral("http://10.0.0.1/"))));
    // The host begins with localhost but is a different name, so a prefix match would be wrong.
    EXPECT_FALSE(APIClient::isLoopbackHost(QUrl(QStringLiteral("http://localhost.example.com/"))));
}

} // namespace
