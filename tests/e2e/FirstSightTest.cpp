/*
 * Signs in with the demo account and reads back what the window shows: the greeting text from the
 * sign-in item, the room order from the workspace store and the title from the window itself.
 * Rooms, presence and screens arrive at their own pace after a sign-in or a switch, so the tests
 * wait for a state before they compare details. Signing out and leaving a call are awaited to
 * their end.
 */
#include "e2e/AppHarness.h"

#include "call/CallSession.h"
#include "service/AuthSession.h"
#include "shell/RootViewModel.h"
#include "support/Await.h"
#include "workspace/PresenceController.h"
#include "workspace/WorkspaceStore.h"

#include <QQuickItem>
#include <QQuickView>

#include <algorithm>

// What the main window says on first sight: the greeting, the order of the
// rooms and the window's title.
class FirstSight : public AppHarness
{
protected:
    QStringList roomNames()
    {
        QStringList names;
        for (const Room &room : app().workspaces()->rooms()) {
            names.append(room.name);
        }
        return names;
    }

    // Uses the item without a null check, so the sign-in screen must already be built.
    QString greeting() { return item(QStringLiteral("signInTitle"))->property("text").toString(); }

    // Clicks the row as a user would; a slug that matches no workspace fails the test.
    void selectWorkspace(const QString &slug)
    {
        for (const Workspace &workspace : app().workspaces()->workspaces()) {
            if (workspace.slug == slug) {
                click(QStringLiteral("workspaceRow-") + workspace.id);
                return;
            }
        }
        FAIL() << qPrintable(slug);
    }
};

TEST_F(FirstSight, ANewcomerIsWelcomedAndSomeoneComingBackIsWelcomedBack)
{
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    EXPECT_EQ(greeting(), QStringLiteral("Welcome to Plendix"));
    capture(QStringLiteral("first-time"));
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->selected().has_value(); }));

    await(app().session().signOut());
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("signIn"); }));
    // The screen's name can change before its items exist, and greeting() needs the item.
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("signInTitle")) != nullptr; }));
    EXPECT_EQ(greeting(), QStringLiteral("Welcome back"));
    capture(QStringLiteral("coming-back"));
}

TEST_F(FirstSight, RoomsAreBusiestFirstAfterSignInAndAfterAWorkspaceSwitch)
{
    // Design seats two, Engineering and the coffee corner one each.
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    ASSERT_TRUE(waitFor([&] { return roomNames().size() == 5; }));
    // The list may be complete before presence has told who sits where, so the order is waited for
    // separately.
    ASSERT_TRUE(waitFor([&] { return roomNames().first() == QLatin1String("Design"); }));
    // Of five rooms, mid(3) leaves the last two. They are sorted because their order between
    // themselves is not under test.
    QStringList empty = roomNames().mid(3);
    empty.sort();
    EXPECT_EQ(empty, (QStringList {QStringLiteral("Focus room"), QStringLiteral("Lobby")})) << "the empty rooms last";
    capture(QStringLiteral("busiest-first"));

    selectWorkspace(QStringLiteral("side-project"));
    // Without this wait the switch back could start while northwind is still selected, and its old
    // list would pass the checks below.
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->selected()->slug == QLatin1String("side-project"); }));
    selectWorkspace(QStringLiteral("northwind"));
    ASSERT_TRUE(waitFor([&] { return roomNames().size() == 5; }));
    ASSERT_TRUE(waitFor([&] { return roomNames().first() == QLatin1String("Design"); }));
}

// The service's grant names nobody: the own bubble still carries the name.
TEST_F(FirstSight, TheWindowTitleNamesTheRoomOfTheCallAndTheOwnBubbleTheUser)
{
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return roomNames().size() == 5; }));
    EXPECT_EQ(window().title(), QStringLiteral("Plendix"));
    // Held in a local list so that the iterator found in it stays valid through the check and
    // openRoom().
    const QList<Room> rooms = app().workspaces()->rooms();
    const auto lobby = std::find_if(rooms.begin(), rooms.end(),
                                    [](const Room &room) { return room.name == QLatin1String("Lobby"); });
    ASSERT_NE(lobby, rooms.end());
    app().rootViewModel()->openRoom(lobby->id);
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; }));
    EXPECT_EQ(window().title(), QStringLiteral("Lobby — Plendix"));
    // The roster can fill after the call is connected, and first() needs an entry.
    ASSERT_TRUE(waitFor([&] { return !app().call()->roster()->participants().isEmpty(); }));
    EXPECT_EQ(app().call()->roster()->participants().first().displayName, QStringLiteral("Demo User"));
    capture(QStringLiteral("in-the-lobby"));
    await(app().leaveCall());
    // Checked without a wait: the title must be back by the time leaveCall() has finished.
    EXPECT_EQ(window().title(), QStringLiteral("Plendix"));
}
