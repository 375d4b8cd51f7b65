/*
 * Checks the IntegrationsAPI operations against a fake service: what they send, how they read good
 * and bad answers, and which error comes out. Answers come from two places: FakeIntegrationRoutes
 * keeps a state that tests set and operations change, while service.script() supplies a literal
 * answer for one method and path. Several tests run a table of cases, and integrations() makes a
 * new client over api() for each call, so no case inherits a client from another.
 */
#include "settings/IntegrationsAPI.h"

#include "fakeservice/FakeIntegrationRoutes.h"
#include "service/WorkspacesAPIFixture.h"

#include <QJsonDocument>

namespace {

// Turns tasks of different result types into one type, so they fit in one table; an exception
// still passes through the co_await. The task is taken by value and so lives as long as this
// coroutine.
template<typename T> QCoro::Task<> discarding(QCoro::Task<T> task)
{
    co_await std::move(task);
}

const QString kSlack = QStringLiteral("/integrations/slack/oauth/");
const QString kNotion = QStringLiteral("/integrations/notion/oauth/");

class IntegrationsAPITest : public WorkspacesAPIFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, since routes() works on its service. The two pages are the
        // ones the notionPages case expects back.
        WorkspacesAPIFixture::SetUp();
        routes().notionPages = {{"p1", "Meeting notes"}, {"p2", "Team wiki"}};
    }

    FakeIntegrationRoutes &routes() { return FakeIntegrationRoutes::of(service); }
    IntegrationsAPI integrations() { return IntegrationsAPI(api()); }
};

TEST_F(IntegrationsAPITest, EveryOperationSendsItsMethodPathHeadersAndBody)
{
    routes().slackConnected = true;
    routes().slackTeamName = QStringLiteral("Acme");
    routes().notion = FakeNotion {true, QStringLiteral("Acme HQ"), std::nullopt};
    // The cases share the fake's state, so order matters: each status is read before the
    // disconnect that would change it.
    const struct
    {
        const char *name;
        std::function<void()> call;
        QByteArray method;
        QString path;
        std::optional<QJsonObject> body;
    } cases[] = {
        {"slackStatus",
         [&] {
             EXPECT_EQ(await(integrations().slackStatus()), (SlackStatus {true, QStringLiteral("Acme")}));
         },
         "GET",
         kSlack + "status",
         {}},
        {"startSlackConnect",
         [&] {
             EXPECT_EQ(await(integrations().startSlackConnect()),
                       QUrl("https://slack.example/oauth/authorize?state=s1"));
         },
         "POST",
         kSlack + "start",
         {}},
        {"disconnectSlack", [&] { await(integrations().disconnectSlack()); }, "POST", kSlack + "disconnect", {}},
        {"notionStatus",
         [&] {
             EXPECT_EQ(await(integrations().notionStatus()),
                       (NotionStatus {true, QStringLiteral("Acme HQ"), std::nullopt}));
         },
         "GET",
         kNotion + "status",
         {}},
        {"startNotionConnect",
         [&] {
             EXPECT_EQ(await(integrations().startNotionConnect()),
                       QUrl("https://notion.example/oauth/authorize?state=n1"));
         },
         "POST",
         kNotion + "start",
         {}},
        {"notionPages",
         [&] {
             EXPECT_EQ(await(integrations().notionPages()),
                       (QList<NotionPage> {{"p1", "Meeting notes"}, {"p2", "Team wiki"}}));
         },
         "GET",
         kNotion + "pages",
         {}},
        {"setNotionTarget",
         [&] {
             await(integrations().setNotionTarget("p2"));
             EXPECT_EQ(routes().notionTarget, QStringLiteral("p2"));
         },
         "POST", kNotion + "target", QJsonObject {{"pageId", "p2"}}},
        {"disconnectNotion", [&] { await(integrations().disconnectNotion()); }, "POST", kNotion + "disconnect", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing both leaves only this case's request and token fetch to be counted.
        service.clearRequests();
        tokenRequests = 0;
        c.call();
        EXPECT_EQ(tokenRequests, 1);
        ASSERT_EQ(service.requests().size(), 1);
        expectRequest(service.requests().first(), c.method, c.path, token, c.body);
    }
    // Both disconnects have to show in the fake's state too, not just in the requests. Notion
    // stays set and merely stops being connected.
    EXPECT_FALSE(routes().slackConnected);
    EXPECT_FALSE(routes().notion->connected);
}

TEST_F(IntegrationsAPITest, StatusAnswersDecodeStrictly)
{
    // One body serves both decoders: Slack reads teamName, Notion workspaceName and lastError.
    // connected must be a real boolean; the names may be missing or null, but a 5 fails the whole
    // answer. Unknown fields such as extra are ignored.
    const struct
    {
        const char *body;
        std::optional<SlackStatus> slack; // none: fails to decode
        std::optional<NotionStatus> notion; // none: fails to decode
    } cases[] = {
        {R"({"connected":true})", SlackStatus {true, std::nullopt}, NotionStatus {true, std::nullopt, std::nullopt}},
        {R"({"connected":true,"teamName":null,"workspaceName":null,"lastError":null})",
         SlackStatus {true, std::nullopt}, NotionStatus {true, std::nullopt, std::nullopt}},
        {R"({"connected":false,"lastError":"Token revoked","extra":[1]})", SlackStatus {false, std::nullopt},
         NotionStatus {false, std::nullopt, QStringLiteral("Token revoked")}},
        {R"({"connected":true,"teamName":"Acme","workspaceName":"HQ"})", SlackStatus {true, QStringLiteral("Acme")},
         NotionStatus {true, QStringLiteral("HQ"), std::nullopt}},
        {R"({"teamName":"Acme"})", std::nullopt, std::nullopt},
        {R"({"connected":null})", std::nullopt, std::nullopt},
        {R"({"connected":"true"})", std::nullopt, std::nullopt},
        {R"({"connected":true,"teamName":5,"workspaceName":5})", std::nullopt, std::nullopt},
        {R"([])", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        service.script("GET", kSlack + "status", FakeResponse::json(200, c.body));
        service.script("GET", kNotion + "status", FakeResponse::json(200, c.body));
        // The optional says both whether decoding succeeds and what it gives. Status 200
        // throughout ties the failures to the body, not to a refusal.
        if (c.slack) {
            EXPECT_EQ(await(integrations().slackStatus()), *c.slack);
        } else {
            awaitError<DecodingError>(integrations().slackStatus());
        }
        if (c.notion) {
            EXPECT_EQ(await(integrations().notionStatus()), *c.notion);
        } else {
            awaitError<DecodingError>(integrations().notionStatus());
        }
    }
}

// To the caller a null answer and a 404 both mean that the service offers
// no Notion integration; the Slack status knows no such rule.
TEST_F(IntegrationsAPITest, NotionStatusReadsNullAndNotFoundAsNone)
{
    routes().notion.reset();
    EXPECT_EQ(await(integrations().notionStatus()), std::nullopt);
    // The space and the line break belong to the case: comparing the raw bytes with null would
    // miss it.
    service.script("GET", kNotion + "status", FakeResponse::json(200, " null\n"));
    EXPECT_EQ(await(integrations().notionStatus()), std::nullopt);

    routes().refuse("notion/status", 404);
    EXPECT_EQ(await(integrations().notionStatus()), std::nullopt);
    // A 500 remains an error, so a failing service is not taken for one without Notion.
    routes().refuse("notion/status", 500);
    EXPECT_EQ(awaitError<APIError>(integrations().notionStatus()).status(), 500);
    routes().refuse("slack/status", 404);
    EXPECT_EQ(awaitError<APIError>(integrations().slackStatus()).status(), 404);
}

TEST_F(IntegrationsAPITest, OperationsWithoutAResultTakeAnySuccessAndFailOnRefusal)
{
    const struct
    {
        const char *operation;
        // A function rather than a task, because each case makes five requests: three bodies, a
        // 204 and a refusal.
        std::function<QCoro::Task<>()> call;
    } cases[] = {
        {"slack/disconnect", [&] { return integrations().disconnectSlack(); }},
        {"notion/disconnect", [&] { return integrations().disconnectNotion(); }},
        {"notion/target", [&] { return integrations().setNotionTarget("p1"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        // "slack/disconnect" is split at the slash and becomes
        // /integrations/slack/oauth/disconnect, while refuse() below takes the short form as it
        // is.
        const QString path = QStringLiteral("/integrations/%1/oauth/%2")
                                 .arg(QString(c.operation).section('/', 0, 0), QString(c.operation).section('/', 1));
        // What the body holds must not matter: even text that is not JSON counts as success with
        // status 200.
        for (const QByteArray &body : {QByteArray(), QByteArray("not json"), QByteArray(R"({"ok":true})")}) {
            service.script("POST", path, FakeResponse::json(200, body));
            await(c.call());
        }
        service.script("POST", path, FakeResponse::json(204, {}));
        await(c.call());
        routes().refuse(c.operation, 409);
        const APIError refused = awaitError<APIError>(c.call());
        EXPECT_EQ(refused.status(), 409);
        EXPECT_EQ(refused.message(), QStringLiteral("Integration unavailable"));
    }
}

TEST_F(IntegrationsAPITest, PagesComeInTheAnswersOrderAndOnlyAsAList)
{
    // Neither sorted nor freed of duplicates: p2, p1, p2 must come back just so.
    routes().notionPages = {{"p2", "B"}, {"p1", "A"}, {"p2", "B"}};
    EXPECT_EQ(await(integrations().notionPages()), (QList<NotionPage> {{"p2", "B"}, {"p1", "A"}, {"p2", "B"}}));
    routes().notionPages.clear();
    EXPECT_TRUE(await(integrations().notionPages()).isEmpty());
    // One bad entry fails the whole answer: an id alone is not enough, and a null title is no
    // better than a missing one. A list wrapped in an object is refused too, though the empty list
    // above is a good answer.
    for (const char *body : {R"({"items":[]})", R"([{"id":"p1"}])", R"([{"id":"p1","title":null}])", "[1]", ""}) {
        SCOPED_TRACE(body);
        service.script("GET", kNotion + "pages", FakeResponse::json(200, body));
        awaitError<DecodingError>(integrations().notionPages());
    }
}

// The pane hands the address to the browser, so the service may choose only
// a web page to send the user to.
TEST_F(IntegrationsAPITest, OnlyWebAddressesComeBackFromTheStartOperations)
{
    const struct
    {
        QString text;
        std::optional<QUrl> address;
    } cases[] = {
        {"https://slack.com/oauth/v2/authorize?client_id=1&state=x",
         QUrl("https://slack.com/oauth/v2/authorize?client_id=1&state=x")},
        {"HTTPS://api.notion.com/v1/oauth/authorize", QUrl("https://api.notion.com/v1/oauth/authorize")},
        {"http://127.0.0.1:4000/oauth", QUrl("http://127.0.0.1:4000/oauth")},
        {"http://localhost/oauth", QUrl("http://localhost/oauth")},
        {"", std::nullopt},
        {"not an address", std::nullopt},
        {"http://slack.com/oauth", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"plendix://join/abc", std::nullopt},
        {"https://", std::nullopt},
        {"https://exa mple.com/", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Built as JSON rather than pasted into a string, so the text is escaped properly.
        const QByteArray body = QJsonDocument(QJsonObject {{"authorizeUrl", c.text}}).toJson();
        service.script("POST", kSlack + "start", FakeResponse::json(200, body));
        service.script("POST", kNotion + "start", FakeResponse::json(200, body));
        EXPECT_EQ(await(integrations().startSlackConnect()), c.address);
        EXPECT_EQ(await(integrations().startNotionConnect()), c.address);
    }
    // An unacceptable address reads as none, but a missing one, or one that is not a string, is a
    // broken answer and throws.
    for (const char *body : {"{}", R"({"authorizeUrl":null})", R"({"authorizeUrl":5})"}) {
        SCOPED_TRACE(body);
        service.script("POST", kSlack + "start", FakeResponse::json(200, body));
        awaitError<DecodingError>(integrations().startSlackConnect());
    }
}

TEST_F(IntegrationsAPITest, AFailingTokenProviderSendsNothing)
{
    tokenFails = true;
    // The same eight operations as in the first test, so one that sent its request without waiting
    // for the token would show.
    const std::function<QCoro::Task<>()> calls[] = {
        [&] { return discarding(integrations().slackStatus()); },
        [&] { return discarding(integrations().startSlackConnect()); },
        [&] { return integrations().disconnectSlack(); },
        [&] { return discarding(integrations().notionStatus()); },
        [&] { return discarding(integrations().startNotionConnect()); },
        [&] { return integrations().disconnectNotion(); },
        [&] { return discarding(integrations().notionPages()); },
        [&] { return integrations().setNotionTarget("p1"); },
    };
    for (const auto &call : calls) {
        awaitError<TokenUnavailable>(call());
    }
    // Looked at after all the calls; nothing clears the list in between, so a single request from
    // any of them fails the test.
    EXPECT_TRUE(service.requests().isEmpty());
}

} // namespace
