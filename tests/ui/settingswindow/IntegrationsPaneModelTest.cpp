/*
 * Runs the integrations pane's model against a fake service. load() reads the Slack and Notion
 * statuses and derives the cards, badge, warning and error from them; connecting fetches an
 * authorize address and hands it to an opener, disconnecting posts and then reloads, and the
 * target picker fetches pages and posts the choice. routes() holds the service's side of the
 * state, and the opener only records addresses. Answers arrive asynchronously, so tests wait for a
 * state or a counted request before they check.
 */
#include "ui/settingswindow/IntegrationsPaneModel.h"

#include "fakeservice/FakeIntegrationRoutes.h"
#include "foundation/Localization.h"
#include "service/WorkspacesAPIFixture.h"
#include "support/EventLoop.h"
#include "ui/kit/ViewLocalization.h"

#include <QTcpServer>

namespace {

// These paths serve both to script answers and to count requests, so they must equal the request
// target exactly.
const QString kPages = QStringLiteral("/integrations/notion/oauth/pages");
const QString kNotionStatus = QStringLiteral("/integrations/notion/oauth/status");
const QString kSlackStatus = QStringLiteral("/integrations/slack/oauth/status");

class IntegrationsPane : public WorkspacesAPIFixture
{
protected:
    // The shared localization keeps a pointer to this fixture's member. The destructor detaches it
    // before the member goes, so nothing is left pointing at a dead object.
    IntegrationsPane() { ViewLocalization::shared()->follow(&english); }
    ~IntegrationsPane() override { ViewLocalization::shared()->follow(nullptr); }

    // The base comes first because makePane() builds on the api() it provides.
    void SetUp() override
    {
        WorkspacesAPIFixture::SetUp();
        routes().notionPages = {{"p1", "Meeting notes"}, {"p2", "Team wiki"}};
        makePane();
    }

    // Replaces the pane, and with it everything the last one had read. The opener notes the
    // address instead of starting a browser.
    void makePane()
    {
        pane = std::make_unique<IntegrationsPaneModel>(IntegrationsAPI(api()),
                                                       [this](const QUrl &address) { opened.append(address); });
    }

    FakeIntegrationRoutes &routes() { return FakeIntegrationRoutes::of(service); }

    // Loads and waits until the pane shows its cards again.
    void load()
    {
        // Loading has to be on as soon as load() returns; otherwise the wait that follows would
        // end before anything was read.
        pane->load();
        EXPECT_TRUE(pane->isLoading());
        waitUntilLoaded();
    }
    void waitUntilLoaded()
    {
        EXPECT_TRUE(spinUntil([&] { return !pane->isLoading(); }));
    }
    // Compares the whole target, query included, and counts since the last clearRequests().
    int requestsFor(const QByteArray &method, const QString &path) const
    {
        int count = 0;
        for (const FakeRequest &request : service.requests(method)) {
            count += QString::fromUtf8(request.target) == path;
        }
        return count;
    }
    // Reads through the list model's role, as a view would.
    QStringList pageTitles() const
    {
        QStringList titles;
        NotionPageListModel &pages = *pane->pages();
        for (int row = 0; row < pages.rowCount(); ++row) {
            titles.append(pages.data(pages.index(row), NotionPageListModel::titleRole).toString());
        }
        return titles;
    }

    Localization english {AppLanguage::en};
    std::unique_ptr<IntegrationsPaneModel> pane;
    QList<QUrl> opened;
};

TEST_F(IntegrationsPane, ShowsWhatTheStatusesSay)
{
    // Each row arranges the service and then names all the pane should show. The none card needs
    // both Slack unconnected and Notion not offered.
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        bool slackConnected, notionConfigured, notionConnected, noneCard, warning;
        QString badge;
        QString error;
    } cases[] = {
        {"nothing connected", [] {}, false, true, false, false, false, {}, {}},
        {"both connected, Notion named",
         [this] {
             routes().slackConnected = true;
             routes().slackTeamName = QStringLiteral("Acme");
             // The fields are connected, workspace name and last export error.
             routes().notion = FakeNotion {true, QStringLiteral("Acme HQ"), std::nullopt};
         },
         true,
         true,
         true,
         false,
         false,
         QStringLiteral("Connected to Acme HQ"),
         {}},
        {"Notion connected, unnamed, with a failed export",
         [this] {
             // An empty name is treated as no name, so the badge is just Connected. An empty error
             // is still an error: being present is enough to raise the warning.
             routes().notion = FakeNotion {true, QString(), QString()};
         },
         false,
         true,
         true,
         false,
         true,
         QStringLiteral("Connected"),
         {}},
        {"a disconnected Notion's last error shows no warning",
         [this] {
             routes().notion = FakeNotion {false, std::nullopt, QStringLiteral("token revoked")};
         },
         false,
         true,
         false,
         false,
         false,
         {},
         {}},
        {"no Notion offered (null) and Slack refused",
         [this] {
             routes().notion.reset();
             // A refused Slack status reads as not connected and sets no error text, unlike a
             // refused Notion status.
             service.script("GET", kSlackStatus, FakeResponse::json(500, "{}"));
         },
         false,
         false,
         false,
         true,
         false,
         {},
         {}},
        {"no Notion offered (404), Slack connected",
         [this] {
             routes().slackConnected = true;
             // A 404 means that Notion is not offered, the same as a null status, and is no
             // failure. Slack is connected here, so the none card stays away.
             service.script("GET", kNotionStatus, FakeResponse::json(404, "{}"));
         },
         true,
         false,
         false,
         false,
         false,
         {},
         {}},
        {"Notion status refused",
         [this] {
             // Any other refusal shows the message from the body. Notion still counts as
             // configured because a new pane starts that way.
             service.script("GET", kNotionStatus, FakeResponse::json(500, R"({"message":"Integration unavailable"})"));
         },
         false,
         true,
         false,
         false,
         false,
         {},
         QStringLiteral("Integration unavailable")},
        {"Notion status that does not decode",
         [this] { service.script("GET", kNotionStatus, FakeResponse::json(200, "{}")); },
         false,
         true,
         false,
         false,
         false,
         {},
         IntegrationsPaneModel::kLoadFailure},
    };
    for (const auto &c : cases) {
        // The service's state lasts from row to row and is reset here. The pane is made anew as
        // well, since a failed Notion status keeps the last reading and would carry it into the
        // next row.
        routes().slackConnected = false;
        routes().slackTeamName.reset();
        routes().notion = FakeNotion {};
        c.arrange();
        makePane();
        load();
        EXPECT_EQ(pane->isSlackConnected(), c.slackConnected) << c.name;
        EXPECT_EQ(pane->isNotionConfigured(), c.notionConfigured) << c.name;
        EXPECT_EQ(pane->isNotionConnected(), c.notionConnected) << c.name;
        EXPECT_EQ(pane->showsNoneCard(), c.noneCard) << c.name;
        EXPECT_EQ(pane->showsNotionWarning(), c.warning) << c.name;
        EXPECT_EQ(pane->notionBadge(), c.badge) << c.name;
        EXPECT_EQ(pane->error(), c.error) << c.name;
    }
}

TEST_F(IntegrationsPane, AFailedNotionStatusKeepsTheLastReadingUntilALoadSucceeds)
{
    // Reads not configured first, the opposite of a new pane's state, so that the failed load can
    // be seen to keep the reading and not reset it.
    routes().notion.reset();
    load();
    EXPECT_FALSE(pane->isNotionConfigured());
    service.script("GET", kNotionStatus, FakeResponse::json(503, R"({"message":"Down for a moment"})"));
    load();
    EXPECT_FALSE(pane->isNotionConfigured());
    EXPECT_EQ(pane->error(), QStringLiteral("Down for a moment"));
    // A load that succeeds replaces the reading and clears the old error.
    routes().notion = FakeNotion {true, std::nullopt, std::nullopt};
    load();
    EXPECT_TRUE(pane->isNotionConnected());
    EXPECT_EQ(pane->error(), QString());
}

TEST_F(IntegrationsPane, AnUnreachableServiceShowsTheClientsMessage)
{
    // Listening for a moment finds a free port; once it is closed, a connection to it is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/api").arg(probe.serverPort()));
    probe.close();
    // No opener is passed because this test opens no address.
    pane = std::make_unique<IntegrationsPaneModel>(
        IntegrationsAPI(WorkspacesAPI(APIClient(closed, &session), api().accessToken())), nullptr);
    load();
    EXPECT_FALSE(pane->isSlackConnected());
    EXPECT_TRUE(pane->isNotionConfigured());
    EXPECT_FALSE(pane->isNotionConnected());
    // Only the start is compared, as the rest depends on the port.
    EXPECT_TRUE(pane->error().startsWith(QStringLiteral("Could not reach "))) << qPrintable(pane->error());
}

TEST_F(IntegrationsPane, ConnectingOpensOnlyASafeAuthorizeAddressAndChangesNothing)
{
    load();
    pane->connectSlack();
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.first(), QUrl(routes().slackAuthorizeUrl));

    // None of these may be opened: plain http, other schemes and an empty address. Waiting for the
    // start request and then clearing the log makes every pass count its own request.
    for (const char *address : {"http://notion.example/oauth", "javascript:alert(1)", "file:///etc/passwd", ""}) {
        routes().notionAuthorizeUrl = QString::fromUtf8(address);
        pane->connectNotion();
        ASSERT_TRUE(spinUntil([&] { return requestsFor("POST", "/integrations/notion/oauth/start") > 0; }));
        service.clearRequests();
    }
    routes().refuse("slack/start", 500);
    pane->connectSlack();
    // Nothing is expected to happen, so there is no state to wait for; the answers still on their
    // way are let in before the count of opened addresses is checked.
    runUntilIdle();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(pane->isLoading());
    EXPECT_FALSE(pane->isSlackConnected());
}

TEST_F(IntegrationsPane, DisconnectingReloadsEvenWhenTheServiceRefuses)
{
    routes().slackConnected = true;
    routes().notion = FakeNotion {true, QStringLiteral("Acme HQ"), std::nullopt};
    load();
    pane->disconnectSlack();
    // The reload starts only after the disconnect was answered. Waiting for the end of loading
    // straight away would succeed before it had begun.
    ASSERT_TRUE(spinUntil([&] { return pane->isLoading(); }));
    waitUntilLoaded();
    EXPECT_FALSE(pane->isSlackConnected());
    EXPECT_TRUE(pane->isNotionConnected());

    routes().refuse("notion/disconnect", 500);
    // Cleared so that the one status request counted below is the reload after the refused
    // disconnect.
    service.clearRequests();
    pane->disconnectNotion();
    ASSERT_TRUE(spinUntil([&] { return requestsFor("GET", kNotionStatus) == 1 && !pane->isLoading(); }));
    // The refusal left the service connected, and the reload shows that state.
    EXPECT_TRUE(pane->isNotionConnected());
}

TEST_F(IntegrationsPane, ThePickerListsPagesAndKeepsTheChosenTarget)
{
    routes().notion = FakeNotion {true, std::nullopt, std::nullopt};
    load();
    EXPECT_EQ(pane->currentTargetTitle(), QStringLiteral("Chosen automatically"));

    pane->toggleTargetPicker();
    EXPECT_TRUE(pane->isPickingTarget());
    // Opening the picker fetches the pages, so they are not there at once.
    ASSERT_TRUE(spinUntil([&] { return pane->hasPages(); }));
    EXPECT_EQ(pageTitles(), (QStringList {"Meeting notes", "Team wiki"}));

    // The picker closes and the title changes before the service has the choice; the POST is
    // waited for separately.
    pane->chooseTarget(QStringLiteral("p2"));
    EXPECT_FALSE(pane->isPickingTarget());
    EXPECT_EQ(pane->currentTargetTitle(), QStringLiteral("Team wiki"));
    ASSERT_TRUE(spinUntil([&] { return routes().notionTarget == QStringLiteral("p2"); }));
    // Row 1 is p2 in the order the service lists the pages.
    EXPECT_TRUE(pane->pages()->data(pane->pages()->index(1), NotionPageListModel::isTargetRole).toBool());

    // The target already chosen sends nothing more.
    service.clearRequests();
    pane->toggleTargetPicker();
    // Opening again fetches the list anew. Waiting for that request shows that the picker got as
    // far as asking before the same target is chosen.
    ASSERT_TRUE(spinUntil([&] { return requestsFor("GET", kPages) == 1; }));
    pane->chooseTarget(QStringLiteral("p2"));
    runUntilIdle();
    EXPECT_FALSE(pane->isPickingTarget());
    EXPECT_EQ(requestsFor("POST", "/integrations/notion/oauth/target"), 0);

    // A refused choice stays chosen here.
    routes().refuse("notion/target", 409);
    // The picker is closed here; a choice does not need it to be open.
    pane->chooseTarget(QStringLiteral("p1"));
    ASSERT_TRUE(spinUntil([&] { return requestsFor("POST", "/integrations/notion/oauth/target") == 1; }));
    EXPECT_EQ(pane->target(), QStringLiteral("p1"));
    EXPECT_EQ(pane->currentTargetTitle(), QStringLiteral("Meeting notes"));

    // A new list without the chosen page falls back to the automatic text;
    // a failing list shows as empty.
    routes().notionPages = {{"p2", "Team wiki"}, {"p2", "Team wiki"}};
    pane->toggleTargetPicker();
    // The old list had two rows too, so the first title is what tells that the new one has
    // arrived. The chosen p1 is no longer in it.
    ASSERT_TRUE(spinUntil([&] { return pageTitles().size() == 2 && pageTitles().first() == "Team wiki"; }));
    EXPECT_EQ(pane->currentTargetTitle(), QStringLiteral("Chosen automatically"));
    // Closes the picker, so that the next toggle opens it and fetches again.
    pane->toggleTargetPicker();
    routes().refuse("notion/pages", 500);
    pane->toggleTargetPicker();
    ASSERT_TRUE(spinUntil([&] { return !pane->hasPages(); }));
}

TEST_F(IntegrationsPane, AnswersArrivingAfterThePaneIsGoneChangeNothing)
{
    routes().notion = FakeNotion {true, std::nullopt, std::nullopt};
    // All four calls are made without letting any answer in, so the pane goes while they are still
    // open.
    pane->load();
    pane->disconnectNotion();
    pane->toggleTargetPicker();
    pane->connectSlack();
    pane.reset();
    // What was already asked still reaches the service without the pane, so the disconnect itself
    // is not lost.
    EXPECT_TRUE(spinUntil([&] {
        return requestsFor("POST", "/integrations/notion/oauth/disconnect") == 1 && requestsFor("GET", kPages) == 1
            && requestsFor("POST", "/integrations/slack/oauth/start") == 1;
    }));
    // Lets late answers arrive, where a callback into the destroyed pane would show. The zero
    // count below covers the first load() too: its Notion status is not requested before the pane
    // goes.
    runUntilIdle();
    // The disconnect's reload never ran, and nothing was opened.
    EXPECT_EQ(requestsFor("GET", kNotionStatus), 0);
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
