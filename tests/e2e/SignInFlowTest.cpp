/*
 * Takes the sign-in screen through a refused attempt, a successful one, a restart with stored
 * tokens and a sign-out in the middle of loading. Each test launches the program through the
 * harness, types or clicks as a user would, and compares the screen with the stores and with the
 * requests the fake service recorded. Delays set on the service hold a reply back long enough to
 * look at the state in between.
 */
#include "e2e/AppHarness.h"

#include "fakeservice/FakePreferencesRoutes.h"
#include "shell/RootViewModel.h"
#include "workspace/PresenceController.h"
#include "workspace/WorkspaceStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

namespace {

// A body that is not JSON, a missing member or one that is not a string all give an empty string,
// so a comparison with the expected text fails cleanly.
QString bodyMember(const FakeRequest &request, const char *member)
{
    return QJsonDocument::fromJson(request.body).object().value(QLatin1String(member)).toString();
}

// An item that does not exist counts as not enabled, so a lookup can be passed in without a null
// check.
bool isEnabled(QQuickItem *item)
{
    return item && item->isEnabled();
}

} // namespace

using SignInFlow = AppHarness;

// Follows one error message from the refusal, through editing, to the next attempt.
TEST_F(SignInFlow, ARefusedSignInShowsTheServicesMessageUntilTheNextAttempt)
{
    launch();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("signIn"); }));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("emailField")) != nullptr; }));
    EXPECT_TRUE(item(QStringLiteral("emailField"))->hasActiveFocus());
    EXPECT_FALSE(isEnabled(item(QStringLiteral("submitButton"))));
    capture(QStringLiteral("signed-out"));

    // Sent as typed, surrounding spaces and all.
    typeInto(QStringLiteral("emailField"), QStringLiteral(" demo@plendix.test "));
    typeInto(QStringLiteral("passwordField"), QStringLiteral("wrong"));
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return !app().session().signInErrorText().isEmpty(); }));
    EXPECT_EQ(bodyMember(requestsTo("POST", QStringLiteral("/auth/login")).constFirst(), "email"),
              QStringLiteral(" demo@plendix.test "));
    // Under the password field only.
    QQuickItem *error = item(QStringLiteral("passwordField"))->findChild<QQuickItem *>(QStringLiteral("message"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->property("text").toString(), QStringLiteral("Invalid email or password"));
    EXPECT_FALSE(item(QStringLiteral("emailField"))->findChild<QQuickItem *>(QStringLiteral("message"))->isVisible());
    EXPECT_TRUE(isEnabled(item(QStringLiteral("emailField"))));
    EXPECT_TRUE(isEnabled(item(QStringLiteral("passwordField"))));
    capture(QStringLiteral("refused"));

    // Editing keeps the message; the next attempt clears it while it runs.
    typeInto(QStringLiteral("passwordField"), QStringLiteral("-again"));
    EXPECT_TRUE(error->isVisible());
    // Holds the reply back for 800 milliseconds, so the fields and the button can be checked while
    // the attempt is still running.
    auth.setDelay(FakeAuthRoutes::Endpoint::login, std::chrono::milliseconds(800));
    click(QStringLiteral("submitButton"));
    ASSERT_TRUE(waitFor([&] { return app().session().isSigningIn(); }));
    EXPECT_FALSE(error->isVisible());
    EXPECT_FALSE(isEnabled(item(QStringLiteral("emailField"))));
    EXPECT_FALSE(isEnabled(item(QStringLiteral("passwordField"))));
    EXPECT_FALSE(isEnabled(item(QStringLiteral("submitButton"))));
    capture(QStringLiteral("signing-in"));
    // Return does nothing while an attempt runs.
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return !app().session().isSigningIn(); }));
    // One request for the refused attempt and one for the click. A third would mean that Return
    // had started another attempt during the second.
    EXPECT_EQ(requestsTo("POST", QStringLiteral("/auth/login")).size(), 2);
}

TEST_F(SignInFlow, SigningInLoadsTheAccountAndOpensPresence)
{
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    // Drops the requests made while launching, so the counts below cover only what signing in
    // sends.
    service.clearRequests();
    pressReturn();

    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == 5; }));
    ASSERT_TRUE(waitFor([&] { return app().presence()->status().kind == PresenceStatus::Kind::connected; }));
    capture(QStringLiteral("signed-in"));

    const QList<FakeRequest> logins = requestsTo("POST", QStringLiteral("/auth/login"));
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(bodyMember(logins.first(), "email"), QStringLiteral("demo@plendix.test"));
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/me/preferences")).size(), 1);
    // The preferences and the workspaces must each be read exactly once; two parts of the program
    // loading the same data would show up here.
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/workspaces")).size(), 1);
    EXPECT_EQ(service.presence().openConnectionCount(), 1);
}

TEST_F(SignInFlow, ARestartWithStoredTokensRestoresTheSessionWithoutTheSignInScreen)
{
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    // Both stored secrets have to be there before the restart, or the new launch would have no
    // complete session to restore.
    ASSERT_TRUE(waitFor([&] { return secrets->count() == 2; }));

    launch();
    // Starts with the present screen and then adds each change, so a sign-in screen shown only for
    // a moment is caught as well. The connection ends with the view model it is tied to.
    QStringList screens {screen()};
    QObject::connect(app().rootViewModel(), &RootViewModel::screenChanged, app().rootViewModel(),
                     [&] { screens.append(screen()); });
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == 5; }));
    capture(QStringLiteral("restored"));
    EXPECT_FALSE(screens.contains(QStringLiteral("signIn"))) << qPrintable(screens.join(QLatin1Char(',')));
    EXPECT_EQ(screen(), QStringLiteral("workspace"));
    EXPECT_EQ(app().session().userDisplayName(), QStringLiteral("Demo User"));
}

TEST_F(SignInFlow, SigningOutDuringTheLoadsEndsSignedOutWithNothingLoaded)
{
    // A stored language makes the last check mean something: had the preferences been applied, the
    // language would read de and not be empty.
    FakePreferencesRoutes::of(service).setStored(QJsonObject {{QStringLiteral("language"), QStringLiteral("de")}});
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    // Keeps the workspace list on its way for 1.5 seconds, so that the sign-out falls inside the
    // load; the wait on isLoading() confirms that it has begun.
    service.delay("GET", QStringLiteral("/workspaces"), std::chrono::milliseconds(1500));
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->isLoading(); }));
    chooseFromMenu(item(QStringLiteral("userPill")),
                   app().localization().text(QStringLiteral("workspace.menu.signOut")));
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("signIn"); }));
    // The late list has come and gone.
    ASSERT_TRUE(waitFor([&] { return !app().workspaces()->isLoading(); }));
    // Leaves time for a late result to be wrongly applied before the stores are checked for being
    // empty.
    QTest::qWait(200);

    EXPECT_TRUE(app().workspaces()->workspaces().isEmpty());
    EXPECT_TRUE(app().workspaces()->rooms().isEmpty());
    EXPECT_EQ(app().presence()->status().kind, PresenceStatus::Kind::idle);
    EXPECT_EQ(service.presence().openConnectionCount(), 0);
    // The account's settings are not applied for someone who has gone.
    EXPECT_EQ(app().localization().language(), QString());
    capture(QStringLiteral("signed-out-again"));
}
