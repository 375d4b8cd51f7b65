/*
 * Checks the menu entries that MenuBarItems builds from a plain MenuBarState, without showing a
 * menu. A test alters the fixture's bare state or a signed-in copy of it, builds the entries and
 * compares them as text through lines, which turns the enabled, checked and submenu flags into
 * marks. Where the text cannot tell, it also reads the action, argument or device an entry
 * carries. Many checks go by position from the top of the menu, so moving a block shifts the
 * numbers in several tests. The expected texts are English, as set by the fixture's localization.
 */
#include "shell/MenuBarItems.h"

#include "call/CallEndReason.h"
#include "foundation/Localization.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// One line per entry: "-" a separator, "(…)" disabled, "✓" checked, "▸" a
// submenu.
QStringList lines(const QList<MenuEntry> &entries)
{
    QStringList result;
    for (const MenuEntry &entry : entries) {
        // A separator is reduced to its dash before the flags are read, so they never show in the
        // result.
        if (entry.kind == MenuEntry::Kind::separator) {
            result.append(QStringLiteral("-"));
            continue;
        }
        QString line = entry.text;
        // The marks are put in front one after the other, so a submenu mark would stand before a
        // check mark, and the parentheses enclose both: a checked but disabled entry reads "(✓
        // Slack Status)".
        if (entry.isChecked) {
            line.prepend(QStringLiteral("✓ "));
        }
        // Only the presence of a submenu is shown. Tests pass the submenu itself to this function
        // to see its entries.
        if (!entry.submenu.isEmpty()) {
            line.prepend(QStringLiteral("▸ "));
        }
        result.append(entry.isEnabled ? line : QLatin1Char('(') + line + QLatin1Char(')'));
    }
    return result;
}

Workspace workspace(const QString &id, const QString &name)
{
    Workspace made;
    made.id = id;
    made.name = name;
    return made;
}

DeviceOption device(const QString &id, const QString &name)
{
    DeviceOption made;
    made.id = id;
    made.name = name;
    return made;
}

Room room(const QString &id, const QString &name)
{
    Room made;
    made.id = id;
    // The id of the workspace that signedIn selects, so the rooms belong to it.
    made.workspaceId = QStringLiteral("w1");
    made.name = name;
    return made;
}

User user()
{
    User made;
    made.id = QStringLiteral("u1");
    made.email = QStringLiteral("ada@plendix.test");
    made.name = QStringLiteral("Ada");
    return made;
}

class MenuBarItemsTest : public ::testing::Test
{
protected:
    MenuBarItemsTest()
    {
        // Both values appear in the version line as "Plendix 1.2.0 (42)". That entry is disabled,
        // so the expected texts show it within a second pair of parentheses.
        state.marketingVersion = QStringLiteral("1.2.0");
        state.buildNumber = QStringLiteral("42");
    }

    MenuBarState signedIn() const
    {
        // Works on a copy, so tests may change the result freely while the fixture's state remains
        // signed out or as they set it.
        MenuBarState signedInState = state;
        signedInState.signIn = AuthState::signedIn(user());
        signedInState.workspaces = {workspace(QStringLiteral("w1"), QStringLiteral("Studio"))};
        signedInState.selectedWorkspace = signedInState.workspaces.first();
        signedInState.presence = PresenceStatus::connected();
        signedInState.rooms = {room(QStringLiteral("r1"), QStringLiteral("Lobby")),
                               room(QStringLiteral("r2"), QStringLiteral("Design"))};
        // The Slack entry is enabled only with the preferences loaded and Slack connected. Both
        // are set here so that a test can take away one at a time.
        signedInState.arePreferencesLoaded = true;
        signedInState.isSlackConnected = true;
        return signedInState;
    }

    // The entries from the first room to the separator after the rooms.
    static QStringList roomLines(const QList<MenuEntry> &entries)
    {
        QStringList result;
        for (const MenuEntry &entry : entries) {
            // Chosen by action and not by position, so the blocks before and after the rooms do
            // not matter to the callers.
            if (entry.action == MenuEntry::Action::joinRoom) {
                result.append(lines({entry}));
            }
        }
        return result;
    }

    Localization l {AppLanguage::en};
    MenuBarState state;
};

} // namespace

TEST_F(MenuBarItemsTest, WhileRestoringAndSignedOutTheVersionLineComesBeforeUpdatesAndQuit)
{
    // While the session is being restored no sign-in entry is offered; it appears only once the
    // state is signed out.
    state.signIn = AuthState::restoring();
    EXPECT_EQ(lines(MenuBarItems::build(state, l)),
              (QStringList {"(Restoring your session…)", "-", "(Plendix 1.2.0 (42))", "(Updates Unavailable)",
                            "Quit Plendix"}));

    state.signIn = AuthState::signedOut();
    const QList<MenuEntry> entries = MenuBarItems::build(state, l);
    EXPECT_EQ(lines(entries),
              (QStringList {"(Signed out)", "-", "Sign In…", "-", "(Plendix 1.2.0 (42))", "(Updates Unavailable)",
                            "Quit Plendix"}));
    // Index 2 follows the status line and the separator. Signing in takes place in the main
    // window, so the entry just opens it.
    EXPECT_EQ(entries[2].action, MenuEntry::Action::openMainWindow);
    EXPECT_EQ(entries.last().action, MenuEntry::Action::quit);
    EXPECT_EQ(entries.last().shortcut, QStringLiteral("Ctrl+Q"));

    // Index 5 held the disabled "Updates Unavailable" entry above; with a configured updater the
    // same place offers the check.
    state.isUpdaterConfigured = true;
    const MenuEntry update = MenuBarItems::build(state, l).at(5);
    EXPECT_EQ(update.text, QStringLiteral("Check for Updates…"));
    EXPECT_TRUE(update.isEnabled);
}

TEST_F(MenuBarItemsTest, AStagedUpdateOffersTheRestartAndAnOfferItsPageOnlyWhenChosen)
{
    state.signIn = AuthState::signedOut();
    state.isUpdaterConfigured = true;
    state.offeredUpdateVersion = QStringLiteral("2.0.0");
    QList<MenuEntry> entries = MenuBarItems::build(state, l);
    // Skips the four entries before the version line: the status, a separator, the sign-in entry
    // and another separator.
    EXPECT_EQ(
        lines(entries).mid(4),
        (QStringList {"(Plendix 1.2.0 (42))", "Plendix 2.0.0 Is Available…", "Check for Updates…", "Quit Plendix"}));
    EXPECT_EQ(entries.at(5).action, MenuEntry::Action::openUpdatePage);

    // The offered version 2.0.0 is still set, so this also shows that a ready update takes the
    // place of the offer and does not stand beside it.
    state.readyUpdateVersion = QStringLiteral("2.1.0");
    entries = MenuBarItems::build(state, l);
    EXPECT_EQ(
        lines(entries).mid(4),
        (QStringList {"(Plendix 1.2.0 (42))", "Restart to Update to 2.1.0", "Check for Updates…", "Quit Plendix"}));
    EXPECT_EQ(entries.at(5).action, MenuEntry::Action::restartToUpdate);
}

TEST_F(MenuBarItemsTest, SignedInWithoutACallListsTheRoomsRightAfterTheConnection)
{
    const QList<MenuEntry> entries = MenuBarItems::build(signedIn(), l);
    EXPECT_EQ(lines(entries),
              (QStringList {"(Studio)",
                            "(Connected)",
                            "-",
                            "Lobby",
                            "Design",
                            "-",
                            "▸ Microphone",
                            "▸ Speaker",
                            "▸ Camera",
                            "-",
                            "Slack Status",
                            "Open at Login",
                            "-",
                            "Refresh Rooms",
                            "Open Plendix",
                            "Settings…",
                            "Show Log File",
                            "(ada@plendix.test)",
                            "Sign out",
                            "-",
                            "(Plendix 1.2.0 (42))",
                            "(Updates Unavailable)",
                            "Quit Plendix"}));
    // Index 3 is the first room, after the workspace, the connection and a separator. The entry
    // carries the room's id and not its name, which need not be unique.
    EXPECT_EQ(entries[3].argument, QStringLiteral("r1"));
}

TEST_F(MenuBarItemsTest, TheCallBlockFollowsTheCallState)
{
    MenuBarState call = signedIn();
    // The leave item names its hot key; a knock has none to name.
    const QString kLeave = QStringLiteral("Leave Call  (Super+Shift+L)");
    const QString hint = QStringLiteral("(Mic Super+Shift+M · Camera Super+Shift+V · Dock Super+Shift+F)");
    const struct
    {
        CallState state;
        // The room's name is looked up by this id: r2 gives "Design", while an unknown id or none
        // leads to wording without a name.
        std::optional<QString> grantRoomId;
        // Includes the user, so 3 participants give 2 others. Both 0 and 1 give 0 others, as the
        // number is not allowed to fall below zero.
        int participants;
        QString summary;
        QString leave;
    } cases[] = {
        {CallState::Kind::connecting, QStringLiteral("r1"), 0, "Joining Lobby…", kLeave},
        {CallState::Kind::connecting, QStringLiteral("elsewhere"), 0, "Joining the room…", kLeave},
        {CallState::Kind::connected, QStringLiteral("r2"), 3, "In Design with 2 others", kLeave},
        // Alone in a room: never below none.
        {CallState::Kind::connected, QStringLiteral("r2"), 0, "In Design with 0 others", kLeave},
        {CallState::Kind::connected, std::nullopt, 1, "In a call with 0 others", kLeave},
        {CallState::Kind::reconnecting, QStringLiteral("r1"), 2, "Reconnecting to the call…", kLeave},
        {CallState::knocking(QStringLiteral("r1"), true), std::nullopt, 0, "Knocking…", "Stop Waiting"},
        {CallState::knocking(QStringLiteral("r1"), false), std::nullopt, 0, "Knocking… nobody is in the room",
         "Stop Waiting"},
        {CallState::failed(CallEndReason::Kind::couldNotJoin), std::nullopt, 0,
         CallEndReason(CallEndReason::Kind::couldNotJoin).message(l), kLeave},
    };
    for (const auto &entry : cases) {
        call.call = entry.state;
        call.grantRoomId = entry.grantRoomId;
        call.participantCount = entry.participants;
        // The separators at both ends are part of the expectation, so an extra entry inside the
        // block would push the last one out of place and fail the comparison.
        QStringList expected {"-", "(" + entry.summary + ")", entry.leave, hint, "Hide Annotations", "-"};
        if (entry.state.kind() == CallState::Kind::knocking) {
            // Choosing a room while knocking switches to it, and the menu says so.
            expected.insert(3, QStringLiteral("(Choose another room to stop waiting and join it instead)"));
        }
        // Skips the workspace and the connection, then takes just as many lines as are expected.
        const QStringList got = lines(MenuBarItems::build(call, l)).mid(2, expected.size());
        EXPECT_EQ(got, expected) << qPrintable(entry.state.description());
    }
}

TEST_F(MenuBarItemsTest, RoomsShowPinsOccupantsAndTheLockPresenceKnowsAndAreClosedDuringACall)
{
    MenuBarState rooms = signedIn();
    rooms.rooms[0].pinnedAt = QDateTime::currentDateTimeUtc();
    // The room's own record and the lock known from presence disagree on purpose. Lobby shows the
    // lock because lockedRooms names it, and Quiet shows it from its record although lockedRooms
    // does not.
    rooms.rooms[0].locked = false;
    rooms.rooms.append(room(QStringLiteral("r3"), QStringLiteral("Quiet")));
    rooms.rooms[2].locked = true;
    rooms.lockedRooms = {QStringLiteral("r1")};
    // An empty list of occupants gives no number in Design's text, while its accessible name still
    // says "0 people".
    rooms.occupants = {{QStringLiteral("r1"), {QStringLiteral("a"), QStringLiteral("b")}}, {QStringLiteral("r2"), {}}};
    EXPECT_EQ(roomLines(MenuBarItems::build(rooms, l)), (QStringList {"📌 Lobby  ·  2  🔒", "Design", "Quiet  🔒"}));
    const MenuEntry lobby = MenuBarItems::roomItem(rooms.rooms[0], rooms, l);
    EXPECT_EQ(lobby.accessibleName, QStringLiteral("Lobby, 2 people, locked"));
    EXPECT_EQ(MenuBarItems::roomItem(rooms.rooms[1], rooms, l).accessibleName, QStringLiteral("Design, 0 people"));

    rooms.call = CallState::Kind::connected;
    // The check mark follows this id and not the state of the call, which is why Design keeps it
    // after the failure below.
    rooms.grantRoomId = QStringLiteral("r2");
    EXPECT_EQ(roomLines(MenuBarItems::build(rooms, l)),
              (QStringList {"(📌 Lobby  ·  2  🔒)", "(✓ Design)", "(Quiet  🔒)"}));
    // A failed call no longer holds the rooms closed; its room keeps the mark.
    rooms.call = CallState::failed(CallEndReason::Kind::roomEmpty);
    EXPECT_EQ(roomLines(MenuBarItems::build(rooms, l)), (QStringList {"📌 Lobby  ·  2  🔒", "✓ Design", "Quiet  🔒"}));
}

TEST_F(MenuBarItemsTest, WithoutRoomsTheLoadErrorOrTheEmptyNoteStandsInTheirPlace)
{
    MenuBarState empty = signedIn();
    empty.rooms.clear();
    // Index 3 is where the first room would stand.
    EXPECT_EQ(lines(MenuBarItems::build(empty, l)).at(3), QStringLiteral("(No rooms yet)"));
    // The room list is still empty, so the error alone decides which of the two texts appears, and
    // it wins over the note.
    empty.roomsLoadError = QStringLiteral("The service is down");
    EXPECT_EQ(lines(MenuBarItems::build(empty, l)).at(3), QStringLiteral("(The service is down)"));
}

TEST_F(MenuBarItemsTest, TheConnectionSummaryRoundsTheRetryHalvesAwayFromZero)
{
    // The values lie on both sides of a half: 2.5 gives 3, 0.4 gives 0, 1.49 gives 1 and 15.5
    // gives 16. The first would give 2 if halves went to the even number.
    const struct
    {
        PresenceStatus status;
        QString text;
    } cases[] = {
        {PresenceStatus::waitingToReconnect(2.5), "Reconnecting in 3 s"},
        {PresenceStatus::waitingToReconnect(0.4), "Reconnecting in 0 s"},
        {PresenceStatus::waitingToReconnect(1.49), "Reconnecting in 1 s"},
        {PresenceStatus::waitingToReconnect(15.5, PresenceStatus::Cause::messageTooLarge),
         "Presence unavailable: this workspace sends more than Plendix can take. Retrying in 16 s"},
        {PresenceStatus::refused(QStringLiteral("Signed in elsewhere")), "Signed in elsewhere"},
        {PresenceStatus::idle(), "Offline"},
        {PresenceStatus::connecting(), "Connecting…"},
        {PresenceStatus::connected(), "Connected"},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(MenuBarItems::connectionSummary(entry.status, l), entry.text) << qPrintable(entry.text);
    }
}

TEST_F(MenuBarItemsTest, WorkspacesSwitchOnlyWithTwoOrMore)
{
    MenuBarState two = signedIn();
    // The signed-in state has one workspace, so this is the second and the smallest number that
    // brings up the switcher.
    two.workspaces.append(workspace(QStringLiteral("w2"), QStringLiteral("Home")));
    const QList<MenuEntry> entries = MenuBarItems::build(two, l);
    const QStringList all = lines(entries);
    const qsizetype switcher = all.indexOf(QStringLiteral("▸ Switch Workspace"));
    // A missing entry gives -1, so the test stops here before the value is used as an index.
    ASSERT_GT(switcher, 0);
    EXPECT_EQ(all.at(switcher - 1), QStringLiteral("-"));
    EXPECT_EQ(lines(entries[switcher].submenu), (QStringList {"✓ Studio", "Home"}));
    EXPECT_EQ(entries[switcher].submenu[1].action, MenuEntry::Action::selectWorkspace);
    // As with rooms, the entry carries the id, and the name is only its text.
    EXPECT_EQ(entries[switcher].submenu[1].argument, QStringLiteral("w2"));

    EXPECT_FALSE(lines(MenuBarItems::build(signedIn(), l)).contains(QStringLiteral("▸ Switch Workspace")));
}

TEST_F(MenuBarItemsTest, DevicePickersMarkTheSavedDeviceOrSayItIsGone)
{
    MenuBarState devices = signedIn();
    devices.microphones = {device(QStringLiteral("m1"), QStringLiteral("Desk mic")),
                           device(QStringLiteral("m2"), QStringLiteral("Headset"))};
    // The three pickers cover three cases: a saved microphone that is present, a speaker with
    // nothing saved, and a saved camera that is not in the list.
    devices.microphoneId = QStringLiteral("m2");
    devices.cameraId = QStringLiteral("gone");
    devices.deviceNotice = QStringLiteral("Could not open the camera.");
    const QList<MenuEntry> entries = MenuBarItems::build(devices, l);
    const QStringList all = lines(entries);
    const qsizetype microphone = all.indexOf(QStringLiteral("▸ Microphone"));
    EXPECT_EQ(lines(entries[microphone].submenu), (QStringList {"System default", "-", "Desk mic", "✓ Headset"}));
    // The separator counts as a position, so Headset is at 3 after the system default, the
    // separator and Desk mic.
    EXPECT_EQ(entries[microphone].submenu[3].device, (DeviceChoice {DeviceKind::microphone, QStringLiteral("m2")}));
    // Speaker and camera directly follow the microphone. With no devices to list, the speaker's
    // picker has no separator either.
    EXPECT_EQ(lines(entries[microphone + 1].submenu), (QStringList {"✓ System default"}));
    // Having no id is how the system default is expressed, both in the saved state and in the
    // choice an entry carries.
    EXPECT_EQ(entries[microphone + 1].submenu[0].device, (DeviceChoice {DeviceKind::speaker, std::nullopt}));
    // The system default stays unchecked although no device matches, because the saved choice
    // still stands; the disabled note explains why nothing is marked.
    EXPECT_EQ(lines(entries[microphone + 2].submenu),
              (QStringList {"System default", "-", "(Saved device not connected)"}));
    EXPECT_EQ(all.at(microphone + 3), QStringLiteral("(Could not open the camera.)"));
}

TEST_F(MenuBarItemsTest, TheSlackToggleWaitsForThePreferencesAndShowsTheirError)
{
    MenuBarState slack = signedIn();
    slack.arePreferencesLoaded = false;
    slack.isSlackStatusEnabled = true;
    slack.preferencesError = QStringLiteral("Could not save");
    slack.opensAtLogin = true;
    const QStringList all = lines(MenuBarItems::build(slack, l));
    // The saved value still shows as a check mark while the preferences are not loaded, but the
    // parentheses mean that it cannot be changed yet.
    const qsizetype toggle = all.indexOf(QStringLiteral("(✓ Slack Status)"));
    ASSERT_GT(toggle, 0);
    // The error stands directly below the toggle it concerns and pushes the login entry down by
    // one.
    EXPECT_EQ(all.at(toggle + 1), QStringLiteral("(Could not save)"));
    EXPECT_EQ(all.at(toggle + 2), QStringLiteral("✓ Open at Login"));
}

// A status switched on while Slack was connected, or before it ever was,
// is no status while Slack is not connected.
TEST_F(MenuBarItemsTest, TheSlackToggleIsOffAndSaysSoWhileSlackIsNotConnected)
{
    MenuBarState slack = signedIn();
    slack.isSlackStatusEnabled = true;
    slack.isSlackConnected = false;
    const QList<MenuEntry> entries = MenuBarItems::build(slack, l);
    const QStringList all = lines(entries);
    // The text looked for has parentheses and no check mark, so finding it already shows that the
    // entry is disabled and unchecked despite the saved setting.
    const qsizetype toggle = all.indexOf(QStringLiteral("(Slack Status)"));
    ASSERT_GT(toggle, 0) << all.join(u'|').toStdString();
    EXPECT_FALSE(entries.at(toggle).isChecked);
    EXPECT_EQ(all.at(toggle + 1), QStringLiteral("(Slack is not connected)"));
}
