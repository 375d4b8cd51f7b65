/*
 * Runs deep links through the whole app against the fake service and checks where each one ends:
 * in a call, in a selected workspace, in a notice or only in a log line. A test launches the app,
 * hands it links at launch or through open(), waits for the resulting state, then compares the
 * notice, the requests that reached the service and the captured link log. Taking the log also
 * empties it, so each comparison covers just what happened since the last take. The web address
 * test at the end calls a static function and needs no app.
 */
#include "e2e/AppHarness.h"

#include "call/CallSession.h"
#include "fakeservice/FakePresenceServer.h"
#include "shell/DeepLinkIntake.h"
#include "shell/RootViewModel.h"
#include "shell/links/LinkNotices.h"
#include "support/LogCapture.h"
#include "workspace/WorkspaceStore.h"

#include <QQuickItem>
#include <QTest>

namespace {

using Kind = DeepLinkFailure::Kind;

// Links as the desktop hands them to Plendix, against the demo office.
class DeepLinkFlow : public AppHarness
{
protected:
    void signIn()
    {
        ASSERT_TRUE(launchAndFillInTheDemoAccount());
        pressReturn();
        ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == 5; }));
    }

    // Searches the rooms the client has loaded, so signIn() has to come first; an unknown slug
    // gives an empty string.
    QString roomId(const QString &slug)
    {
        for (const Room &room : app().workspaces()->rooms()) {
            if (room.slug == slug) {
                return room.id;
            }
        }
        return {};
    }
    // Each join asks for its grant with one POST to this path, so the count tells how often a join
    // got as far as the service.
    int grantsFor(const QString &room)
    {
        return int(requestsTo("POST", QStringLiteral("/rooms/%1/livekit-token").arg(room)).size());
    }
    // Goes through m_notices, so open() or afterLaunch() must have run since the latest launch.
    std::optional<Kind> noticeKind() const
    {
        const std::optional<LinkNotice> &notice = m_notices->notice();
        return notice ? std::optional(notice->failure.kind) : std::nullopt;
    }
    void open(const QString &link)
    {
        // The pointer is fetched again on each call because a test may quit and launch anew, which
        // would leave an older one dangling.
        app().open({link});
        m_notices = &app().linkNotices();
    }
    // For links given to launch() itself, where open() is not used.
    void afterLaunch() { m_notices = &app().linkNotices(); }

    LogCapture linkLog {Log::Category::link};

private:
    LinkNotices *m_notices = nullptr;
};

TEST_F(DeepLinkFlow, ALinkDuringTheRestoreWaitsForTheSignInAndTheLastOneWins)
{
    signIn();
    const QString design = roomId("design");
    // The next launch restores the session from these secrets, so both must be stored before the
    // app quits.
    ASSERT_TRUE(waitFor([&] { return secrets->count() == 2; }));
    quit();
    linkLog.take();

    // Without a remembered user the restore lasts until the service answers.
    defaults->remove("cachedUser");
    // The delay keeps the session unrestored while the links from the launch arrive.
    service.delay("GET", QStringLiteral("/me"), std::chrono::milliseconds(300));
    // Another scheme is not ours: not even logged.
    launch({"plendix://r/northwind/lobby", "PLENDIX://r/northwind/design", "https://r/northwind/focus"});
    afterLaunch();

    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; }));
    EXPECT_EQ(app().call()->grantRoomId(), design);
    // One grant for design and none for lobby: the second link replaced the first instead of
    // queueing behind it.
    EXPECT_EQ(grantsFor(design), 1);
    EXPECT_EQ(grantsFor(roomId("lobby")), 0);
    EXPECT_EQ(app().linkIntake()->pendingDeepLink(), std::nullopt);
    const QStringList expected {
        R"(held until the session is restored: room(workspaceSlug: "northwind", roomSlug: "lobby"))",
        R"(held until the session is restored: room(workspaceSlug: "northwind", roomSlug: "design"))",
        R"(following the held link: room(workspaceSlug: "northwind", roomSlug: "design"))",
    };
    EXPECT_EQ(linkLog.take(), expected);
    capture("joined-by-link");
}

TEST_F(DeepLinkFlow, SignedOutWithoutATicketEachRouteSaysWhy)
{
    launch();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("signIn"); }));
    struct Case
    {
        const char *link;
        Kind failure;
        const char *line;
    };
    // The code of an instant link is logged as hidden, while slugs and ids appear in full.
    const QList<Case> cases {
        {"plendix://i/SECRETCODE", Kind::signInRequired, "instant(code: <hidden>) failed: signInRequired"},
        {"plendix://w/northwind", Kind::couldNotOpen, R"(workspace(slug: "northwind") failed: couldNotOpen)"},
        {"plendix://r/northwind/design", Kind::couldNotOpen,
         R"(room(workspaceSlug: "northwind", roomSlug: "design") failed: couldNotOpen)"},
        {"plendix://workspaces/w-1", Kind::noAccess, R"(workspaceById("w-1") failed: noAccess)"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.link);
        service.clearRequests();
        open(test.link);
        ASSERT_TRUE(waitFor([&] { return noticeKind() == test.failure; }));
        EXPECT_EQ(linkLog.take(), QStringList {test.line});
        EXPECT_TRUE(requestsTo("GET", "/workspaces/by-slug/northwind").isEmpty());
        // The second and third cases both expect couldNotOpen, so a notice left standing would
        // satisfy the next wait before its link had done anything.
        app().linkNotices().clear();
    }
    capture("sign-in-required");
}

TEST_F(DeepLinkFlow, ATicketSignsInOnlyOnceTheUserSaysSo)
{
    launch();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("signIn"); }));
    const QString ticket = auth.issueHandoffTicket("u-mira");
    open("plendix://w/northwind?handoff=" + ticket);
    ASSERT_TRUE(waitFor([&] { return noticeKind() == Kind::signInRequired; }));
    // That nothing happens cannot be waited for, so a redeem sent unasked gets 200 ms to show up.
    QTest::qWait(200);
    EXPECT_TRUE(requestsTo("POST", "/auth/desktop-handoff/redeem").isEmpty()) << "nothing redeemed unasked";
    EXPECT_FALSE(app().session().isSignedIn());
    ASSERT_TRUE(waitFor([&] { return noticeAtRest("linkNotice"); }));
    capture("confirm-sign-in");

    click("noticeAction");
    ASSERT_TRUE(waitFor([&] { return app().session().isSignedIn(); }));
    EXPECT_EQ(app().session().state().user()->id, "u-mira");
    EXPECT_EQ(requestsTo("POST", "/auth/desktop-handoff/redeem").size(), 1);
    // After the sign-in the link's own target is still followed, without opening it a second time.
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->selected().has_value(); }));
    EXPECT_EQ(app().workspaces()->selected()->slug, "northwind");
    // The log covers both the refused and the confirmed pass; the ticket may appear in neither.
    for (const QString &line : linkLog.take()) {
        EXPECT_FALSE(line.contains(ticket)) << line.toStdString();
    }
}

TEST_F(DeepLinkFlow, ATicketIsIgnoredWhenSignedIn)
{
    signIn();
    const QString ticket = auth.issueHandoffTicket("u-mira");
    // The ticket belongs to u-mira while u-demo is signed in: the workspace opens, but the user
    // stays the same.
    open("plendix://w/side-project?handoff=" + ticket);
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->selected()->slug == "side-project"; }));
    EXPECT_TRUE(requestsTo("POST", "/auth/desktop-handoff/redeem").isEmpty());
    EXPECT_EQ(app().session().state().user()->id, "u-demo");
}

TEST_F(DeepLinkFlow, ARoomLinkDuringACallEvenToTheSameRoomOffersTheSwap)
{
    signIn();
    const QString design = roomId("design");
    open("plendix://r/northwind/design");
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; }));
    linkLog.take();

    open("plendix://r/northwind/design");
    ASSERT_TRUE(waitFor([&] { return noticeKind() == Kind::alreadyInCall; }));
    EXPECT_EQ(linkLog.take(),
              QStringList {R"(room(workspaceSlug: "northwind", roomSlug: "design") refused: already in a call)"});
    EXPECT_EQ(app().linkNotices().notice()->actionKey, LinkNotice::kLeaveAndJoinKey);
    // Still the one grant of the first join: the second link was refused before the service was
    // asked.
    EXPECT_EQ(grantsFor(design), 1);
    ASSERT_TRUE(waitFor([&] { return item("noticeAction") && item("noticeAction")->isVisible(); }));
    capture("swap-offered");

    click("noticeAction");
    // The old call is connected too, so the wait for connected below means something only after
    // the count has gone from 1 to 2.
    ASSERT_TRUE(waitFor([&] { return grantsFor(design) == 2; }));
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; }));
    EXPECT_EQ(service.presence().framesNamed("leave").size(), 1) << "presence heard the leave first";
    EXPECT_EQ(app().linkNotices().notice(), std::nullopt);
}

TEST_F(DeepLinkFlow, RefusedLinksAreLoggedWithoutCodesOrQueries)
{
    launch();
    // The first link has a path part too many, the second a query parameter besides handoff. The
    // log keeps the surplus path but drops the code and the whole query.
    open("plendix://i/SECRETCODE/x?next=https://elsewhere.example");
    open("plendix://i/SECRETCODE?handoff=T&next=https://elsewhere.example");
    EXPECT_EQ(linkLog.take(), (QStringList {"rejected: plendix://i/<hidden>/x", "rejected: plendix://i/<hidden>"}));
    EXPECT_EQ(app().linkNotices().notice(), std::nullopt) << "a refused link shows nothing";
}

TEST(DeepLinkWebAddress, OpensOnlyBelowTheConfiguredWebAddress)
{
    const QUrl base("https://plendix.example/app");
    struct Case
    {
        const char *path;
        const char *address;
    };
    // Dots are resolved below /app: "/a/../b" stays inside as /app/b, while "/../admin" would
    // climb out to /admin and gives no address. The encoded "%2e%2e" is treated like plain dots. A
    // null address marks a refusal.
    const QList<Case> cases {
        {"/workspaces/w-1/transcripts", "https://plendix.example/app/workspaces/w-1/transcripts"},
        {"/a/../b", "https://plendix.example/app/b"},
        {"/../admin", nullptr},
        {"/a/../../admin", nullptr},
        {"/%2e%2e/admin", nullptr},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.path);
        const std::optional<QUrl> address = DeepLinkIntake::webAddress(base, test.path);
        if (test.address) {
            ASSERT_TRUE(address.has_value());
            EXPECT_EQ(address->toString(), test.address);
        } else {
            EXPECT_EQ(address, std::nullopt) << address->toString().toStdString();
        }
    }
    EXPECT_EQ(DeepLinkIntake::webAddress(QUrl("http://plendix.example"), "/x"), std::nullopt) << "never in the clear";
    // Plain http is accepted for a loopback address, unlike for the named host above.
    EXPECT_EQ(DeepLinkIntake::webAddress(QUrl("http://127.0.0.1:8080"), "/x"), QUrl("http://127.0.0.1:8080/x"));
}

} // namespace
