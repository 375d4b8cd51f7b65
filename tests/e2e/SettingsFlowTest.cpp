/*
 * Drives the settings window, the shortcut window and the tray menu of the running program, with a
 * fake service behind it. Each test signs in first, then acts through clicks or view model calls
 * and waits until the items, the stores or the recorded requests show the result. Answers the
 * service should give from the start are set before signing in, because signing in already sends
 * requests. Most waits poll, since replies and the building of panes take time, and captures
 * record how the windows look along the way.
 */
#include "e2e/AppHarness.h"

#include "call/CallSession.h"
#include "fakeservice/FakeIntegrationRoutes.h"
#include "platform/devices/ListedDeviceSource.h"
#include "service/AuthSession.h"
#include "shell/GlobalHotKeys.h"
#include "shell/MenuBarController.h"
#include "shell/RootViewModel.h"
#include "support/LogCapture.h"
#include "ui/settingswindow/CheatSheetWindowController.h"
#include "ui/settingswindow/SettingsWindowController.h"
#include "workspace/PreferencesStore.h"
#include "workspace/WorkspaceStore.h"

#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

// Adds to the harness a sign-in that waits for the preferences, and helpers that find and click
// items in the settings window instead of the main one.
class SettingsFlow : public AppHarness
{
protected:
    // The workspace screen can appear before the preferences have arrived, so both are awaited;
    // tests read the preferences straight afterwards.
    void signIn()
    {
        ASSERT_TRUE(launchAndFillInTheDemoAccount());
        pressReturn();
        ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
        ASSERT_TRUE(waitFor([&] { return app().preferences()->isLoaded(); }));
    }

    SettingsWindowController &settings() { return *app().settingsWindow(); }
    QQuickView &settingsWindow() { return *settings().window(); }
    FakeIntegrationRoutes &integrations() { return FakeIntegrationRoutes::of(service); }

    QQuickItem *settingsItem(const QString &objectName) { return itemBelow(settingsWindow().rootObject(), objectName); }
    // An item that has not been built yet counts as not shown, so this can be polled while a pane
    // is still being made.
    bool isShown(const QString &objectName)
    {
        QQuickItem *found = settingsItem(objectName);
        return found && found->isVisible();
    }
    // The centre is worked out only after scrolling and a short wait, because scrolling moves the
    // item within the scene. An item 100 wide and 40 high is clicked 50 across and 20 down from
    // its own corner.
    void clickInSettings(const QString &objectName)
    {
        QQuickItem *target = settingsItem(objectName);
        ASSERT_NE(target, nullptr) << qPrintable(objectName);
        scrollIntoView(target);
        QTest::qWait(20);
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(&settingsWindow(), Qt::LeftButton, {}, centre);
    }
    QString tab() { return settings().view().tab(); }
    // Returns once the Slack card is visible, which is also the case when Slack's status could not
    // be read.
    void showIntegrations()
    {
        app().openSettings(SettingsTab::integrations);
        ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("slackCard")); }));
    }
};

// Follows the selected tab through opening, closing and signing out. The tab has to outlive the
// closed window, but not the account it belongs to.
TEST_F(SettingsFlow, OpensOnTheLastTabChosenAndLeavesAccountTabsOnSignOut)
{
    signIn();
    EXPECT_FALSE(settingsWindow().isVisible());
    EXPECT_EQ(settingsWindow().title(), QStringLiteral("Plendix Settings"));
    EXPECT_EQ(settingsWindow().size(), SettingsWindowController::kSize);

    // The sidebar's settings entry opens it on the tab it was left on.
    app().rootViewModel()->onOpenSettings(QString());
    ASSERT_TRUE(waitFor([&] { return settingsWindow().isExposed(); }));
    EXPECT_EQ(tab(), QStringLiteral("personal"));
    // Five tabs with an account; signing out at the end must bring this down to three.
    EXPECT_EQ(settings().view().tabs().size(), 5);
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("languageCard")); }));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("profileCard")); }));
    capture(QStringLiteral("personal"), settingsWindow());

    // Choosing a tab in the bar is what the next opening shows.
    clickInSettings(QStringLiteral("segment3"));
    ASSERT_TRUE(waitFor([&] { return tab() == QLatin1String("integrations"); }));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("slackCard")); }));
    capture(QStringLiteral("integrations"), settingsWindow());
    settingsWindow().close();
    EXPECT_FALSE(settingsWindow().isVisible());
    // Called without a tab, so the window must come back on the one chosen in the bar before it
    // was closed.
    app().openSettings();
    ASSERT_TRUE(waitFor([&] { return settingsWindow().isVisible(); }));
    EXPECT_EQ(tab(), QStringLiteral("integrations"));

    // The order counts: the loop ends on notifications, and the sign-out below needs to start from
    // a tab that goes away with the account. Ending on camera would leave the selection where it
    // was.
    const struct
    {
        const char *tab;
        const char *place;
    } panes[] = {{"devices", "deviceCards"}, {"camera", "cameraCards"}, {"notifications", "notificationCards"}};
    for (const auto &pane : panes) {
        app().rootViewModel()->onOpenSettings(QString::fromUtf8(pane.tab));
        ASSERT_TRUE(waitFor([&] { return isShown(QString::fromUtf8(pane.place)); })) << pane.tab;
        capture(QString::fromUtf8(pane.tab), settingsWindow());
    }

    // Signing out takes notifications away, so the selection goes home.
    app().session().startSignOut();
    ASSERT_TRUE(waitFor([&] { return tab() == QLatin1String("personal"); }));
    EXPECT_EQ(settings().view().tabs().size(), 3);
    capture(QStringLiteral("signed-out"), settingsWindow());
}

// The counterpart of the sign-out above: camera is a tab that stays without an account, so the
// selection must not move.
TEST_F(SettingsFlow, SignedOutDevicesStayChosen)
{
    signIn();
    app().openSettings(SettingsTab::camera);
    app().session().startSignOut();
    // The wait is on the number of tabs, since the selected tab reads camera both before and after
    // the sign-out and would prove nothing by itself.
    ASSERT_TRUE(waitFor([&] { return settings().view().tabs().size() == 3; }));
    EXPECT_EQ(tab(), QStringLiteral("camera"));
}

// Takes the language field through its three cases: following the system, a choice that is saved,
// and a choice the service refuses.
TEST_F(SettingsFlow, TheLanguageChoiceIsSavedWithTheAccount)
{
    signIn();
    app().openSettings(SettingsTab::personal);
    QQuickItem *select = nullptr;
    // The assignment inside the condition keeps the item that ended the wait, so the checks below
    // use the very one that was found.
    ASSERT_TRUE(waitFor([&] { return (select = settingsItem(QStringLiteral("languageSelect"))) != nullptr; }));
    EXPECT_EQ(select->property("selectedTitle").toString(), QStringLiteral("Match my system"));
    EXPECT_EQ(select->property("helperText").toString(), SettingsViewModel::kFollowingSystemText);
    capture(QStringLiteral("following-system"), settingsWindow());

    // The title is checked straight after the choice, with no wait, so the field must show the new
    // language before the service has answered.
    settings().view().chooseLanguage(QStringLiteral("de"));
    EXPECT_EQ(select->property("selectedTitle").toString(), QStringLiteral("Deutsch"));
    ASSERT_TRUE(waitFor([&] { return !requestsTo("PATCH", QStringLiteral("/me/preferences")).isEmpty(); }));
    EXPECT_EQ(app().preferences()->preferences().language, AppLanguage::de);
    EXPECT_EQ(select->property("helperText").toString(), QString());
    capture(QStringLiteral("deutsch"), settingsWindow());

    // A refused save is taken back, and the field follows the store again.
    service.script("PATCH", QStringLiteral("/me/preferences"), FakeResponse::json(500, R"({"message":"No"})"));
    settings().view().chooseLanguage(QStringLiteral("it"));
    // The text No comes from the scripted body, so seeing it means the refusal has arrived. The
    // field must then be back on Deutsch, the last saved choice, and not on Italian or the
    // system's language.
    ASSERT_TRUE(waitFor([&] { return app().preferences()->lastError() == QLatin1String("No"); }));
    EXPECT_EQ(select->property("selectedTitle").toString(), QStringLiteral("Deutsch"));
}

// Starts with both services connected, moves Notion's target to another page, then disconnects
// Slack and begins connecting it again.
TEST_F(SettingsFlow, IntegrationsConnectPickATargetAndDisconnect)
{
    // Set before signIn(), so that the first reading of the statuses already finds both services
    // connected, with a failed export on the Notion side.
    integrations().slackConnected = true;
    integrations().notion = FakeNotion {true, QStringLiteral("Acme HQ"), QStringLiteral("export failed")};
    integrations().notionPages = {{"p1", "Meeting notes"}, {"p2", "Team wiki"}};
    signIn();
    showIntegrations();
    EXPECT_TRUE(isShown(QStringLiteral("notionWarning")));
    EXPECT_TRUE(isShown(QStringLiteral("slackDisconnect")));
    capture(QStringLiteral("connected"), settingsWindow());

    clickInSettings(QStringLiteral("notionTargetToggle"));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("notionPage1")); }));
    capture(QStringLiteral("picker"), settingsWindow());
    // Rows are counted from zero: notionPage1 is the second of the two pages, so the target must
    // become p2 and the title Team wiki.
    clickInSettings(QStringLiteral("notionPage1"));
    ASSERT_TRUE(waitFor([&] { return integrations().notionTarget == QLatin1String("p2"); }));
    EXPECT_EQ(settingsItem(QStringLiteral("notionTargetTitle"))->property("text").toString(),
              QStringLiteral("Team wiki"));
    capture(QStringLiteral("target-chosen"), settingsWindow());

    clickInSettings(QStringLiteral("slackDisconnect"));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("slackConnect")); }));
    clickInSettings(QStringLiteral("slackConnect"));
    // Connecting goes on in the browser, so the test ends at the authorisation address being
    // opened and does not wait for Slack to become connected.
    ASSERT_TRUE(waitFor([&] { return openedURLs.contains(QUrl(integrations().slackAuthorizeUrl)); }));
    capture(QStringLiteral("slack-disconnected"), settingsWindow());
}

// Two ways of having nothing to show: no integration on offer, and a status request that fails
// with a message of its own.
TEST_F(SettingsFlow, IntegrationsShowTheirEmptyAndFailedStates)
{
    // With no Notion at all and Slack's status refused with a 500, the pane must fall back to the
    // card for none and leave the Notion card out.
    integrations().notion.reset();
    integrations().refuse("slack/status", 500);
    signIn();
    showIntegrations();
    EXPECT_TRUE(isShown(QStringLiteral("integrationsNoneCard")));
    EXPECT_FALSE(isShown(QStringLiteral("notionCard")));
    capture(QStringLiteral("none"), settingsWindow());

    // Another tab and back builds a new pane, which reads the statuses again.
    app().openSettings(SettingsTab::personal);
    // Notion exists again, but its status answers 503. The message in that body, not a general
    // text, is what the pane has to show.
    integrations().notion = FakeNotion {};
    service.script("GET", QStringLiteral("/integrations/notion/oauth/status"),
                   FakeResponse::json(503, R"({"message":"Notion is taking a break."})"));
    showIntegrations();
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("integrationsError")); }));
    EXPECT_EQ(settingsItem(QStringLiteral("integrationsError"))->property("text").toString(),
              QStringLiteral("Notion is taking a break."));
    capture(QStringLiteral("error"), settingsWindow());
}

// Checks the rows of the shortcut window and then each way of opening and closing it.
TEST_F(SettingsFlow, TheShortcutWindowTogglesAndEscapeClosesIt)
{
    signIn();
    CheatSheetWindowController &sheet = *app().cheatSheet();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.window()->title(), QStringLiteral("Keyboard Shortcuts"));

    app().toggleShortcuts();
    ASSERT_TRUE(waitFor([&] { return sheet.isVisible(); }));
    QQuickItem *root = sheet.window()->rootObject();
    // Rows are numbered from zero, so finding shortcut9 means that the tenth and last row has been
    // built.
    ASSERT_NE(itemBelow(root, QStringLiteral("shortcut9")), nullptr);
    QQuickItem *pushToTalk = itemBelow(root, QStringLiteral("shortcut6"));
    ASSERT_NE(pushToTalk, nullptr);
    // Push to talk is off after signing in, so its row has to say why the key does not work.
    EXPECT_TRUE(itemBelow(pushToTalk, QStringLiteral("unavailableReason"))->isVisible());
    EXPECT_FALSE(itemBelow(itemBelow(root, QStringLiteral("shortcut7")), QStringLiteral("globalBadge"))->isVisible());
    // Covers all ten rows, 0 to 9, because a longer text or a narrower window could cut any one of
    // them short.
    for (int row = 0; row < 10; ++row) {
        const QQuickItem *action
            = itemBelow(itemBelow(root, QStringLiteral("shortcut%1").arg(row)), QStringLiteral("shortcutAction"));
        EXPECT_FALSE(action->property("truncated").toBool()) << "row " << row << " is cut short";
    }
    capture(QStringLiteral("sheet"), *sheet.window());

    // Escape closes it; the toggle shows and hides it.
    app().dismissTopMostOverlay();
    // Visibility is read straight after each call from here on, with no waiting: closing and
    // toggling must take effect at once.
    EXPECT_FALSE(sheet.isVisible());
    app().toggleShortcuts();
    EXPECT_TRUE(sheet.isVisible());
    app().toggleShortcuts();
    EXPECT_FALSE(sheet.isVisible());
    // With nothing to close, Escape does nothing.
    app().dismissTopMostOverlay();
    EXPECT_FALSE(sheet.isVisible());
}

// Keeps the shortcut window open while the push-to-talk switch is changed in the settings, so the
// row must follow without the window being opened again.
TEST_F(SettingsFlow, TheShortcutWindowFollowsPushToTalkAndSaysWhatTheAnyAppKeysNeed)
{
    signIn();
    CheatSheetWindowController &sheet = *app().cheatSheet();
    app().toggleShortcuts();
    ASSERT_TRUE(waitFor([&] { return sheet.isVisible(); }));
    QQuickItem *root = sheet.window()->rootObject();
    // Looks the items up anew on each call, so polling it sees the row as it is at that moment.
    const auto reasonShown = [&] {
        return itemBelow(itemBelow(root, QStringLiteral("shortcut6")), QStringLiteral("unavailableReason"))
            ->isVisible();
    };
    EXPECT_TRUE(reasonShown());
    EXPECT_TRUE(
        itemBelow(root, QStringLiteral("globalKeysNote"))->property("text").toString().contains(QStringLiteral("X11")));

    app().openSettings(SettingsTab::devices);
    // Tall enough that the switch shows without scrolling.
    settingsWindow().resize(settingsWindow().width(), 900);
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("pushToTalkSwitch")); }));
    clickInSettings(QStringLiteral("pushToTalkSwitch"));
    ASSERT_TRUE(waitFor([&] { return !reasonShown(); }));
    capture(QStringLiteral("sheet-push-to-talk-on"), *sheet.window());
    const QQuickItem *last = itemBelow(root, QStringLiteral("shortcut9"));
    // Maps the bottom edge of the last row into the scene. It may equal the window's height but
    // not pass it, or the row would be partly cut off.
    EXPECT_LE(last->mapToScene(QPointF(0, last->height())).y(), sheet.window()->height()) << "the last row shows";

    // A second click turns push to talk off again, and the reason must return to the row.
    clickInSettings(QStringLiteral("pushToTalkSwitch"));
    ASSERT_TRUE(waitFor(reasonShown));
}

// Guards against double requests by counting status readings from a settled starting point.
TEST_F(SettingsFlow, OpeningTheSettingsOnTheIntegrationsTabReadsTheStatusesOnce)
{
    signIn();
    // The tray menu asks about Slack as the user signs in.
    const QString slackStatus = QStringLiteral("/integrations/slack/oauth/status");
    ASSERT_TRUE(waitFor([&] { return !requestsTo("GET", slackStatus).isEmpty(); }));
    // Gives any further request from the sign-in time to arrive, so that it is counted in the
    // baseline and not blamed on the settings window.
    QTest::qWait(100);
    const qsizetype asked = requestsTo("GET", slackStatus).size();
    app().openSettings(SettingsTab::integrations);
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("slackCard")); }));
    // The pane is made, then its window shows: both ask, one reading answers.
    ASSERT_TRUE(waitFor([&] { return !isShown(QStringLiteral("integrationsLoading")); }));
    QTest::qWait(100);
    // With one reading at sign-in, the count goes from 1 to 2 here and to 3 after the reopening
    // below. Notion's total is 1, so nothing asked about it before the pane opened.
    EXPECT_EQ(requestsTo("GET", slackStatus).size(), asked + 1);
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/integrations/notion/oauth/status")).size(), 1);

    // Showing the window again is showing the pane again: one more reading.
    settingsWindow().close();
    app().openSettings(SettingsTab::integrations);
    ASSERT_TRUE(waitFor([&] { return requestsTo("GET", slackStatus).size() == asked + 2; }));
    capture(QStringLiteral("integrations-once"), settingsWindow());
}

// The tray menu, opened and clicked with the mouse: its Slack status is off
// and says why while Slack is not connected, and its device submenus are
// named as the items around them are.
TEST_F(SettingsFlow, TheTrayMenuTicksTheSlackStatusOnlyWhileSlackIsConnected)
{
    signIn();
    // The preference is on from the start, so the unticked entry below can only come from Slack
    // not being connected.
    ASSERT_TRUE(app().preferences()->preferences().slackStatusEnabled);
    QMenu &menu = *app().menuBar()->menu();
    // Matches the whole text and gives null when there is no such entry, which is how the test
    // checks that the explaining line has gone.
    const auto action = [&](QMenu &in, const QString &text) -> QAction * {
        for (QAction *candidate : in.actions()) {
            if (candidate->text() == text) {
                return candidate;
            }
        }
        return nullptr;
    };
    // Closes the menu first, so that each call is a fresh opening even when the menu is already
    // up.
    const auto open = [&] {
        menu.close();
        menu.popup(QPoint(40, 40));
        return QTest::qWaitForWindowExposed(&menu);
    };
    ASSERT_TRUE(open());
    QAction *slack = action(menu, QStringLiteral("Slack Status"));
    ASSERT_NE(slack, nullptr);
    EXPECT_FALSE(slack->isChecked());
    EXPECT_FALSE(slack->isEnabled());
    EXPECT_NE(action(menu, QStringLiteral("Slack is not connected")), nullptr);
    for (const char *device : {"Microphone", "Speaker", "Camera"}) {
        QAction *picker = action(menu, QString::fromLatin1(device));
        EXPECT_TRUE(picker && picker->menu()) << device;
    }
    capture(QStringLiteral("tray-menu-slack-not-connected"), menu);

    QAction *microphones = action(menu, QStringLiteral("Microphone"));
    ASSERT_TRUE(microphones && microphones->menu());
    // Clicks at the entry's own place in the menu, as a user would, so the submenu has to open by
    // mouse and not by a call.
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(microphones).center());
    ASSERT_TRUE(waitFor([&] { return microphones->menu()->isVisible(); }));
    capture(QStringLiteral("tray-menu-microphones"), *microphones->menu());

    // Connected in the browser: the menu learns of it as it opens, and
    // shows it the next time.
    integrations().slackConnected = true;
    // Each try opens the menu again. The first may still show the old status while it asks for the
    // new one, and a later one shows the answer. The entry is looked up on every try, so no
    // pointer from an earlier opening is relied on.
    ASSERT_TRUE(waitFor([&] {
        const bool opened = open();
        QAction *toggle = action(menu, QStringLiteral("Slack Status"));
        return opened && toggle && toggle->isChecked() && toggle->isEnabled();
    }));
    EXPECT_EQ(action(menu, QStringLiteral("Slack is not connected")), nullptr);
    capture(QStringLiteral("tray-menu-slack-connected"), menu);
    slack = action(menu, QStringLiteral("Slack Status"));
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(slack).center());
    // The preference was on and the entry ticked, so one click must turn it off.
    EXPECT_TRUE(waitFor([&] { return !app().preferences()->preferences().slackStatusEnabled; }));
    menu.close();
}

// A computer with no sound server and no camera: every picker says that there
// is no such device, not that the system's default is in use.
class SettingsWithoutDevices : public SettingsFlow
{
protected:
    // Both changes come after the base set-up and before signIn() launches the program, so the
    // program starts with the empty source.
    void SetUp() override
    {
        SettingsFlow::SetUp();
        qunsetenv("PLENDIX_TEST_DEVICES");
        devices = &none;
    }

    // Left as constructed, with no device added, which is what leaves the pickers with nothing to
    // offer.
    ListedDeviceSource none;
};

TEST_F(SettingsWithoutDevices, TheDevicePickersSayThatThereIsNone)
{
    signIn();
    app().openSettings(SettingsTab::devices);
    settingsWindow().resize(settingsWindow().width(), 900);
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("cameraPicker")); }));
    // Pairs each picker with its own wording, so a text shown under the wrong kind of device fails
    // too.
    const struct
    {
        const char *picker;
        const char *text;
    } pickers[] = {{"microphonePicker", "No microphone found"},
                   {"speakerPicker", "No speaker found"},
                   {"cameraPicker", "No camera found"}};
    for (const auto &picker : pickers) {
        EXPECT_EQ(settingsItem(QString::fromLatin1(picker.picker))->property("selectedTitle").toString(),
                  QString::fromLatin1(picker.text));
    }
    capture(QStringLiteral("devices-none"), settingsWindow());
    // Opens the list for a capture only; the wait lets it settle, and nothing is asserted about
    // its contents.
    clickInSettings(QStringLiteral("microphonePicker"));
    QTest::qWait(300);
    capture(QStringLiteral("devices-none-microphones-open"), settingsWindow());
}

// A second Plendix on the same desktop holds the call keys: this one says so
// in its log and in the keyboard-shortcut window, beside each key it could
// not take, and the keys it did take still work.
TEST_F(SettingsFlow, CallKeysAnotherProgramHoldsAreNamedInTheShortcutWindowAndTheLog)
{
    // Created before the program is launched, so that it also holds the lines logged when the keys
    // are claimed.
    LogCapture log(Log::Category::app);
    // The backend knows a key by its action's number. These two refusals have to be in place
    // before the program tries to take the keys for the call.
    for (const GlobalHotKeys::Action held :
         {GlobalHotKeys::Action::toggleMicrophone, GlobalHotKeys::Action::toggleCamera}) {
        hotKeyBackend.refused.insert(quint32(held), HotKeyBackend::kHeldElsewhere);
    }
    signIn();
    ASSERT_TRUE(waitFor([&] { return !app().workspaces()->rooms().isEmpty(); }));
    QString lobby;
    for (const Room &room : app().workspaces()->rooms()) {
        if (room.name == QLatin1String("Lobby")) {
            lobby = room.id;
        }
    }
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("cell-") + lobby) != nullptr; }));
    click(QStringLiteral("cell-") + lobby);
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; }));
    // Leaving the call was not refused, so holding its key shows both that the keys have been
    // claimed and that two refusals did not stop the others.
    ASSERT_TRUE(waitFor([&] { return hotKeyBackend.isHeld(quint32(GlobalHotKeys::Action::leaveCall)); }));

    CheatSheetWindowController &sheet = *app().cheatSheet();
    app().toggleShortcuts();
    ASSERT_TRUE(waitFor([&] { return sheet.isVisible(); }));
    QQuickItem *root = sheet.window()->rootObject();
    // A missing or hidden text gives an empty string, so an empty result means that the row shows
    // no reason.
    const auto reason = [&](int row) {
        QQuickItem *text
            = itemBelow(itemBelow(root, QStringLiteral("shortcut%1").arg(row)), QStringLiteral("unavailableReason"));
        return text && text->isVisible() ? text->property("text").toString() : QString();
    };
    // Rows 0 and 1 are the microphone and camera keys refused above.
    for (const int row : {0, 1}) {
        EXPECT_TRUE(reason(row).startsWith(QStringLiteral("Another program holds these keys"))) << row;
    }
    // These rows must stay without a reason. Row 6 is left out because push to talk shows one of
    // its own while it is off.
    for (const int row : {2, 3, 4, 5}) {
        EXPECT_EQ(reason(row), QString()) << row;
    }
    capture(QStringLiteral("sheet-keys-held-elsewhere"), *sheet.window());

    const QStringList lines = log.lines();
    // The list is searched for the whole line, so the key's name, the wording and the status must
    // all match exactly.
    for (const char *key : {"Super+Shift+M", "Super+Shift+V"}) {
        EXPECT_TRUE(lines.contains(QStringLiteral("hotkey %1 unavailable: another program holds it (status 10)")
                                       .arg(QString::fromLatin1(key))))
            << key << ": " << lines.join(u'|').toStdString();
    }
}
