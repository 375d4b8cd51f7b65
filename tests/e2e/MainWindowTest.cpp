#include "e2e/AppHarness.h"

#include "shell/MainWindowController.h"
#include "shell/RootViewModel.h"
#include "shell/WindowFrame.h"

#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

using MainWindow = AppHarness;

TEST_F(MainWindow, OpensAtItsInitialSizeWithTheOutOfCallMinimum)
{
    launch();
    EXPECT_EQ(window().title(), QStringLiteral("Plendix"));
    EXPECT_EQ(window().size(), MainWindowController::kInitialSize);
    EXPECT_EQ(window().minimumSize(), MainWindowController::kOutOfCallMinimum);
}

TEST_F(MainWindow, RemembersTheInCallAndTheOutOfCallFramesApart)
{
    launch();
    MainWindowController &controller = *app().mainWindow();
    const QRect outOfCall(40, 30, 1000, 640);
    window().setGeometry(outOfCall);

    // The first call ever: no in-call frame yet, so the fallback size.
    controller.setInCall(true);
    EXPECT_EQ(window().size(), MainWindowController::kInCallFallback);
    EXPECT_EQ(window().minimumSize(), MainWindowController::kInCallMinimum);
    EXPECT_EQ(WindowFrame::fromString(defaults->value(MainWindowController::kOutOfCallFrameKey).toString()), outOfCall);
    const QRect inCall(60, 50, 900, 700);
    window().setGeometry(inCall);
    // The same layout again changes nothing.
    controller.setInCall(true);
    EXPECT_EQ(window().geometry(), inCall);

    controller.setInCall(false);
    EXPECT_EQ(window().geometry(), outOfCall);
    EXPECT_EQ(window().minimumSize(), MainWindowController::kOutOfCallMinimum);
    EXPECT_EQ(WindowFrame::fromString(defaults->value(MainWindowController::kInCallFrameKey).toString()), inCall);

    controller.setInCall(true);
    EXPECT_EQ(window().geometry(), inCall);
}

TEST_F(MainWindow, RefusesARememberedFrameBelowTheMinimum)
{
    defaults->setValue(MainWindowController::kInCallFrameKey, QStringLiteral("{{10, 10}, {860, 700}}"));
    launch();
    app().mainWindow()->setInCall(true);
    EXPECT_EQ(window().size(), MainWindowController::kInCallFallback);
}

TEST_F(MainWindow, RefusesARememberedFrameNoScreenShowsAnyMore)
{
    defaults->setValue(MainWindowController::kInCallFrameKey, QStringLiteral("{{4000, 100}, {1000, 700}}"));
    launch();
    app().mainWindow()->setInCall(true);
    EXPECT_EQ(window().size(), MainWindowController::kInCallFallback);
    const QRect screen = window().screen()->availableGeometry();
    EXPECT_TRUE(screen.intersects(window().geometry())) << "centred on the screen instead";
}

TEST_F(MainWindow, WithoutAKeychainTheSignInWorksAndSaysItWillNotBeRemembered)
{
    secrets->setFailure(-25308);
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    ASSERT_TRUE(waitFor([&] { return !app().rootViewModel()->isSignInRemembered(); }));
    QQuickItem *notice = item(QStringLiteral("keychainNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(secrets->count(), 0);
    // Nothing of the tokens lands in the defaults instead.
    for (const QString &key : defaults->allKeys()) {
        EXPECT_FALSE(defaults->value(key).toString().contains(QStringLiteral("eyJ"))) << qPrintable(key);
    }
    capture(QStringLiteral("not-remembered"));
}

TEST_F(MainWindow, ACallShowsItsRoomAndLeavingReturnsToTheWorkspace)
{
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == 5; }));
    for (const Room &room : app().workspaces()->rooms()) {
        if (room.name == QLatin1String("Lobby")) {
            app().rootViewModel()->openRoom(room.id);
        }
    }
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("call"); }));
    EXPECT_TRUE(app().mainWindow()->isInCall());
    ASSERT_TRUE(waitFor([&] { return !app().rootViewModel()->callRoomName().isEmpty(); }));
    capture(QStringLiteral("in-call"));

    click(QStringLiteral("leaveControl"));
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    EXPECT_FALSE(app().mainWindow()->isInCall());
}
