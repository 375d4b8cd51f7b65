/*
 * Drives the whole application through its real window and checks the window's frame, its screens
 * and its notices, then the icons on their own. The window tests start with launch() or the demo
 * sign-in, act through the controller, the view model or mouse clicks, and read results back from
 * the window, the QML items and the harness's defaults and secrets. Screens change asynchronously,
 * so waitFor() polls for a state before the next step relies on it. Frames travel through the
 * defaults: switching layout stores the frame of the layout being left and looks up the one for
 * the layout being entered.
 */
#include "e2e/AppHarness.h"

#include "call/CallSession.h"
#include "links/LinkNotices.h"
#include "shell/AppIcon.h"
#include "shell/MainWindowController.h"
#include "shell/RootViewModel.h"
#include "shell/WindowFrame.h"

#include <QDir>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>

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

    // The first call ever: no in-call frame yet, so the window stays as it is.
    controller.setInCall(true);
    EXPECT_EQ(window().geometry(), outOfCall);
    EXPECT_EQ(window().minimumSize(), MainWindowController::kInCallMinimum);
    // Entering the call has stored the frame being left under the out-of-call key; the step back
    // further down depends on that entry.
    EXPECT_EQ(WindowFrame::fromString(defaults->value(MainWindowController::kOutOfCallFrameKey).toString()), outOfCall);
    const QRect inCall(60, 50, 900, 700);
    window().setGeometry(inCall);
    // The same layout again changes nothing.
    controller.setInCall(true);
    // Were the repeated call handled as a switch, the frame stored on entering, outOfCall or an
    // older one, could replace what the user has just set.
    EXPECT_EQ(window().geometry(), inCall);

    controller.setInCall(false);
    EXPECT_EQ(window().geometry(), outOfCall);
    EXPECT_EQ(window().minimumSize(), MainWindowController::kOutOfCallMinimum);
    EXPECT_EQ(WindowFrame::fromString(defaults->value(MainWindowController::kInCallFrameKey).toString()), inCall);

    controller.setInCall(true);
    EXPECT_EQ(window().geometry(), inCall);
}

// A remembered frame that cannot be used leaves the window where it is.
TEST_F(MainWindow, RefusesARememberedFrameBelowTheMinimumOrOffEveryScreen)
{
    // Frames are written as {{x, y}, {width, height}}. The first is on screen but 860 wide, under
    // the 880 that the next test treats as the smallest in-call width; the second is large enough
    // but starts at x = 4000, beyond the screens.
    for (const char *frame : {"{{10, 10}, {860, 700}}", "{{4000, 100}, {1000, 700}}"}) {
        // Written ahead of launch(), so the frame is already remembered when the program starts.
        defaults->setValue(MainWindowController::kInCallFrameKey, QString::fromLatin1(frame));
        launch();
        window().setGeometry(40, 30, 1000, 640);
        const QRect before = window().geometry();
        app().mainWindow()->setInCall(true);
        EXPECT_EQ(window().geometry(), before) << frame;
    }
}

// Leaving a call taken at the smallest in-call width, with no frame to go
// back to, grows the window to the workspace's minimum where it stands.
TEST_F(MainWindow, LeavingACallGrowsTheWindowToTheMinimumInPlace)
{
    launch();
    MainWindowController &controller = *app().mainWindow();
    controller.setInCall(true);
    const QRect narrow(70, 60, 880, 600);
    window().setGeometry(narrow);
    // Entering the call stored an out-of-call frame, so it has to be removed here; otherwise
    // leaving would restore that frame and the minimum would never come into play.
    defaults->remove(MainWindowController::kOutOfCallFrameKey);
    controller.setInCall(false);
    // Only the width falls short: 880 grows to 920, while the height of 600 and the top left
    // corner at (70, 60) stay.
    EXPECT_EQ(window().geometry(), QRect(narrow.topLeft(), QSize(920, 600)));
}

// Two people's windows side by side on one desktop: a call taken with the
// mouse keeps the window the size and in the place the user gave it, and so
// does leaving it.
TEST_F(MainWindow, ACallKeepsTheWindowWhereTheUserPutIt)
{
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == 5; }));
    const QRect placed(30, 20, 1000, 660);
    window().setGeometry(placed);
    QString lobby;
    for (const Room &room : app().workspaces()->rooms()) {
        if (room.name == QLatin1String("Lobby")) {
            lobby = room.id;
        }
    }
    // The cell is named after the room's id and appears some time after the list has loaded.
    // Without a room called Lobby the id stays empty and this wait fails.
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("cell-") + lobby) != nullptr; }));
    click(QStringLiteral("cell-") + lobby);
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("call"); }));
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; }));
    ASSERT_TRUE(waitFor([&] { return !app().call()->roster()->participants().isEmpty(); }));
    // A window that must not move gives no condition to wait for, so a fixed pause leaves time for
    // a late resize to show itself.
    QTest::qWait(300);
    EXPECT_EQ(window().geometry(), placed);
    capture(QStringLiteral("in-call-where-put"));

    click(QStringLiteral("leaveControl"));
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    EXPECT_EQ(window().geometry(), placed);
    capture(QStringLiteral("left-where-put"));
}

TEST_F(MainWindow, WithoutAKeychainTheSignInWorksAndSaysItWillNotBeRemembered)
{
    // Set before the launch, so the secret store already refuses when the sign-in tries to keep
    // its tokens.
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

    // A link notice arriving now stacks with it in the notices column, and
    // each can be put away.
    app().linkNotices().set(LinkNotice {DeepLinkFailure::of(DeepLinkFailure::Kind::notFound), std::nullopt});
    // The item may not exist yet, so it is looked up and tested for null before its visibility is
    // asked.
    ASSERT_TRUE(
        waitFor([&] { return item(QStringLiteral("linkNotice")) && item(QStringLiteral("linkNotice"))->isVisible(); }));
    QQuickItem *link = item(QStringLiteral("linkNotice"));
    // Both boxes are mapped to the scene because item coordinates are relative to each item. With
    // the link notice from 16 to 56, for instance, the keychain notice may start at 64 or lower.
    ASSERT_TRUE(waitFor([&] {
        const QRectF linkBox = link->mapRectToScene(link->boundingRect());
        const QRectF keychainBox = notice->mapRectToScene(notice->boundingRect());
        return linkBox.top() >= 16 && keychainBox.top() >= linkBox.bottom() + 8;
    })) << "stacked, 8 px apart, not drawn over each other";
    QQuickItem *rooms = item(QStringLiteral("roomsOverview"));
    ASSERT_TRUE(waitFor([&] {
        return rooms->mapRectToScene(rooms->boundingRect()).top()
            >= notice->mapRectToScene(notice->boundingRect()).bottom();
    })) << "the rooms move down below the notices instead of lying under them";
    // The page's second row, the create card last of all, still shows whole.
    QQuickItem *scroller = itemBelow(rooms, QStringLiteral("roomsScroller"));
    QQuickItem *createCard = itemBelow(rooms, QStringLiteral("createRoomCard"));
    ASSERT_TRUE(scroller && createCard);
    ASSERT_TRUE(waitFor([&] {
        return createCard->mapRectToScene(createCard->boundingRect()).bottom()
            <= scroller->mapRectToScene(scroller->boundingRect()).bottom();
    })) << "the cards shrink to fit under the notices";
    capture(QStringLiteral("notices-stacked"));

    // Both banners name their button noticeDismiss, so the search starts from the banner. A failed
    // ASSERT leaves just this lambda; the wait after the call then stops the test.
    const auto dismiss = [&](QQuickItem *banner) {
        QQuickItem *button = itemBelow(banner, QStringLiteral("noticeDismiss"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(&window(), Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    };
    dismiss(notice);
    ASSERT_TRUE(waitFor([&] { return !notice->isVisible(); }));
    dismiss(link);
    // Dismissing must clear the notice in the model too, not merely hide the banner.
    EXPECT_EQ(app().linkNotices().notice(), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !link->isVisible(); }));
    capture(QStringLiteral("notices-dismissed"));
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
    // If no room was named Lobby, the loop opened nothing and the test stops here.
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("call"); }));
    EXPECT_TRUE(app().mainWindow()->isInCall());
    ASSERT_TRUE(waitFor([&] { return !app().rootViewModel()->callRoomName().isEmpty(); }));
    capture(QStringLiteral("in-call"));

    click(QStringLiteral("leaveControl"));
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    EXPECT_FALSE(app().mainWindow()->isInCall());
}

namespace {

// The share of a picture's pixels that differ clearly from a panel of that
// colour once the picture is laid on it.
double standsOutOn(const QImage &picture, const QColor &panel)
{
    QImage laid(picture.size(), QImage::Format_RGB32);
    laid.fill(panel);
    // The painter is a temporary that ends with this statement, so drawing is finished before
    // pixels are read. Transparent parts let the panel colour through and count as not differing.
    QPainter(&laid).drawImage(0, 0, picture);
    int differing = 0;
    for (int y = 0; y < laid.height(); ++y) {
        for (int x = 0; x < laid.width(); ++x) {
            // Lightness runs from 0 to 255. On white a pixel counts below 175, on the dark panel
            // (lightness 32) above 112, so a mid grey of 150 counts on both.
            differing += std::abs(QColor(laid.pixel(x, y)).lightness() - panel.lightness()) > 80 ? 1 : 0;
        }
    }
    return double(differing) / double(laid.width() * laid.height());
}

TEST(AppIcons, TheIconSetHasEverySizeAndTheTrayIconReadsOnLightAndDarkPanels)
{
    const QIcon application = AppIcon::application();
    for (const int side : {16, 24, 32, 48, 64, 128, 256, 512}) {
        // Asks for the sizes the icon really holds, since pixmap() would scale a larger picture
        // down and hide a gap.
        EXPECT_TRUE(application.availableSizes().contains(QSize(side, side))) << side;
    }
    const QImage tray = AppIcon::tray().pixmap(22, 22).toImage();
    ASSERT_EQ(tray.size(), QSize(22, 22));
    // Of 484 pixels, at least 243 must stand out here and at least 194 on the dark panel.
    EXPECT_GT(standsOutOn(tray, Qt::white), 0.5) << "on a light panel";
    EXPECT_GT(standsOutOn(tray, QColor(0x20, 0x20, 0x20)), 0.4) << "on a dark panel";
    // The saved pictures are for looking at; no expectation depends on them.
    const QString saved = QDir(QStringLiteral(PLENDIX_SCREENS_DIR)).filePath(QStringLiteral("app-icon.png"));
    application.pixmap(256, 256).save(saved);
    AppIcon::tray().pixmap(64, 64).save(
        QDir(QStringLiteral(PLENDIX_SCREENS_DIR)).filePath(QStringLiteral("tray-icon.png")));
}

} // namespace
