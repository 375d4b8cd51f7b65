#include "e2e/AppHarness.h"

#include "fakeservice/FakeIntegrationRoutes.h"
#include "service/AuthSession.h"
#include "shell/RootViewModel.h"
#include "ui/settingswindow/CheatSheetWindowController.h"
#include "ui/settingswindow/SettingsWindowController.h"
#include "workspace/PreferencesStore.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

class SettingsFlow : public AppHarness
{
protected:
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
    bool isShown(const QString &objectName)
    {
        QQuickItem *found = settingsItem(objectName);
        return found && found->isVisible();
    }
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
    void showIntegrations()
    {
        app().openSettings(SettingsTab::integrations);
        ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("slackCard")); }));
    }
};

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
    app().openSettings();
    ASSERT_TRUE(waitFor([&] { return settingsWindow().isVisible(); }));
    EXPECT_EQ(tab(), QStringLiteral("integrations"));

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

TEST_F(SettingsFlow, SignedOutDevicesStayChosen)
{
    signIn();
    app().openSettings(SettingsTab::camera);
    app().session().startSignOut();
    ASSERT_TRUE(waitFor([&] { return settings().view().tabs().size() == 3; }));
    EXPECT_EQ(tab(), QStringLiteral("camera"));
}

TEST_F(SettingsFlow, TheLanguageChoiceIsSavedWithTheAccount)
{
    signIn();
    app().openSettings(SettingsTab::personal);
    QQuickItem *select = nullptr;
    ASSERT_TRUE(waitFor([&] { return (select = settingsItem(QStringLiteral("languageSelect"))) != nullptr; }));
    EXPECT_EQ(select->property("selectedTitle").toString(), QStringLiteral("Match my system"));
    EXPECT_EQ(select->property("helperText").toString(), SettingsViewModel::kFollowingSystemText);
    capture(QStringLiteral("following-system"), settingsWindow());

    settings().view().chooseLanguage(QStringLiteral("de"));
    EXPECT_EQ(select->property("selectedTitle").toString(), QStringLiteral("Deutsch"));
    ASSERT_TRUE(waitFor([&] { return !requestsTo("PATCH", QStringLiteral("/me/preferences")).isEmpty(); }));
    EXPECT_EQ(app().preferences()->preferences().language, AppLanguage::de);
    EXPECT_EQ(select->property("helperText").toString(), QString());
    capture(QStringLiteral("deutsch"), settingsWindow());

    // A refused save is taken back, and the field follows the store again.
    service.script("PATCH", QStringLiteral("/me/preferences"), FakeResponse::json(500, R"({"message":"No"})"));
    settings().view().chooseLanguage(QStringLiteral("it"));
    ASSERT_TRUE(waitFor([&] { return app().preferences()->lastError() == QLatin1String("No"); }));
    EXPECT_EQ(select->property("selectedTitle").toString(), QStringLiteral("Deutsch"));
}

TEST_F(SettingsFlow, IntegrationsConnectPickATargetAndDisconnect)
{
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
    clickInSettings(QStringLiteral("notionPage1"));
    ASSERT_TRUE(waitFor([&] { return integrations().notionTarget == QLatin1String("p2"); }));
    EXPECT_EQ(settingsItem(QStringLiteral("notionTargetTitle"))->property("text").toString(),
              QStringLiteral("Team wiki"));
    capture(QStringLiteral("target-chosen"), settingsWindow());

    clickInSettings(QStringLiteral("slackDisconnect"));
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("slackConnect")); }));
    clickInSettings(QStringLiteral("slackConnect"));
    ASSERT_TRUE(waitFor([&] { return openedURLs.contains(QUrl(integrations().slackAuthorizeUrl)); }));
    capture(QStringLiteral("slack-disconnected"), settingsWindow());
}

TEST_F(SettingsFlow, IntegrationsShowTheirEmptyAndFailedStates)
{
    integrations().notion.reset();
    integrations().refuse("slack/status", 500);
    signIn();
    showIntegrations();
    EXPECT_TRUE(isShown(QStringLiteral("integrationsNoneCard")));
    EXPECT_FALSE(isShown(QStringLiteral("notionCard")));
    capture(QStringLiteral("none"), settingsWindow());

    // Another tab and back builds a new pane, which reads the statuses again.
    app().openSettings(SettingsTab::personal);
    integrations().notion = FakeNotion {};
    service.script("GET", QStringLiteral("/integrations/notion/oauth/status"),
                   FakeResponse::json(503, R"({"message":"Notion is taking a break."})"));
    showIntegrations();
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("integrationsError")); }));
    EXPECT_EQ(settingsItem(QStringLiteral("integrationsError"))->property("text").toString(),
              QStringLiteral("Notion is taking a break."));
    capture(QStringLiteral("error"), settingsWindow());
}

TEST_F(SettingsFlow, TheShortcutWindowTogglesAndEscapeClosesIt)
{
    signIn();
    CheatSheetWindowController &sheet = *app().cheatSheet();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.window()->title(), QStringLiteral("Keyboard Shortcuts"));

    app().toggleShortcuts();
    ASSERT_TRUE(waitFor([&] { return sheet.isVisible(); }));
    QQuickItem *root = sheet.window()->rootObject();
    ASSERT_NE(itemBelow(root, QStringLiteral("shortcut9")), nullptr);
    QQuickItem *pushToTalk = itemBelow(root, QStringLiteral("shortcut6"));
    ASSERT_NE(pushToTalk, nullptr);
    EXPECT_TRUE(itemBelow(pushToTalk, QStringLiteral("unavailableReason"))->isVisible());
    EXPECT_FALSE(itemBelow(itemBelow(root, QStringLiteral("shortcut7")), QStringLiteral("globalBadge"))->isVisible());
    for (int row = 0; row < 10; ++row) {
        const QQuickItem *action
            = itemBelow(itemBelow(root, QStringLiteral("shortcut%1").arg(row)), QStringLiteral("shortcutAction"));
        EXPECT_FALSE(action->property("truncated").toBool()) << "row " << row << " is cut short";
    }
    capture(QStringLiteral("sheet"), *sheet.window());

    // Escape closes it; the toggle shows and hides it.
    app().dismissTopMostOverlay();
    EXPECT_FALSE(sheet.isVisible());
    app().toggleShortcuts();
    EXPECT_TRUE(sheet.isVisible());
    app().toggleShortcuts();
    EXPECT_FALSE(sheet.isVisible());
    // With nothing to close, Escape does nothing.
    app().dismissTopMostOverlay();
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(SettingsFlow, TheShortcutWindowFollowsPushToTalkAndSaysWhatTheAnyAppKeysNeed)
{
    signIn();
    CheatSheetWindowController &sheet = *app().cheatSheet();
    app().toggleShortcuts();
    ASSERT_TRUE(waitFor([&] { return sheet.isVisible(); }));
    QQuickItem *root = sheet.window()->rootObject();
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
    EXPECT_LE(last->mapToScene(QPointF(0, last->height())).y(), sheet.window()->height()) << "the last row shows";

    clickInSettings(QStringLiteral("pushToTalkSwitch"));
    ASSERT_TRUE(waitFor(reasonShown));
}

TEST_F(SettingsFlow, OpeningTheSettingsOnTheIntegrationsTabReadsTheStatusesOnce)
{
    signIn();
    app().openSettings(SettingsTab::integrations);
    ASSERT_TRUE(waitFor([&] { return isShown(QStringLiteral("slackCard")); }));
    // The pane is made, then its window shows: both ask, one reading answers.
    ASSERT_TRUE(waitFor([&] { return !isShown(QStringLiteral("integrationsLoading")); }));
    QTest::qWait(100);
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/integrations/slack/oauth/status")).size(), 1);
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/integrations/notion/oauth/status")).size(), 1);

    // Showing the window again is showing the pane again: one more reading.
    settingsWindow().close();
    app().openSettings(SettingsTab::integrations);
    ASSERT_TRUE(
        waitFor([&] { return requestsTo("GET", QStringLiteral("/integrations/slack/oauth/status")).size() == 2; }));
    capture(QStringLiteral("integrations-once"), settingsWindow());
}
