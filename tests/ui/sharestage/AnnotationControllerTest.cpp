/*
 * Tests how annotation overlays end: a controller stopped before it had any share, and overlay
 * windows that are put together by hand and then hidden. Both tests use the session from
 * CallFixture, whose stroke store the overlays draw on and listen to.
 */
#include "ui/sharestage/AnnotationController.h"

#include "call/CallFixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

namespace {

using AnnotationControllerTest = CallFixture;

TEST_F(AnnotationControllerTest, StoppingAFreshControllerOnlyAssignsNoOverlay)
{
    AnnotationController controller(ada());
    QSignalSpy overlays(&controller, &AnnotationController::overlayChanged);
    QSignalSpy activeShares(&controller, &AnnotationController::activeShareIdChanged);

    // Assigning no overlay is announced even though there was none, while the share id stays unset
    // and sends no signal.
    controller.stop();

    EXPECT_EQ(overlays.size(), 1);
    EXPECT_EQ(activeShares.size(), 0);
    EXPECT_FALSE(controller.hasOverlay());
    EXPECT_EQ(controller.activeShareId(), std::nullopt);
    EXPECT_FALSE(controller.isAvailable());
    EXPECT_EQ(&controller.session(), &ada());
}

TEST_F(AnnotationControllerTest, HidingAnOverlayTakesItsWindowAwayAndSaysSo)
{
    // This overlay has no window, observers or watchdog; hiding it still clears the display and
    // reports the stop once.
    AnnotationOverlayWindow bare(*ada().strokes(), QStringLiteral("TR_a"));
    int stops = 0;
    bare.onDidStop = [&stops] { ++stops; };
    bare.displayID = 3;
    bare.hide();
    EXPECT_EQ(bare.displayID, std::nullopt);
    EXPECT_EQ(stops, 1);

    AnnotationOverlayWindow shown(*ada().strokes(), QStringLiteral("TR_a"));
    shown.window = AnnotationOverlayWindow::makeWindow(QGuiApplication::primaryScreen());
    const Qt::WindowFlags flags = shown.window->flags();
    for (const Qt::WindowType flag : {Qt::Tool, Qt::WindowStaysOnTopHint, Qt::FramelessWindowHint,
                                      Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput}) {
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    }
    EXPECT_EQ(shown.window->geometry(), QGuiApplication::primaryScreen()->geometry());
    shown.window->show();
    bool storeNoticed = false;
    // Stands for the overlay's own connections, which hide has to cut, not merely forget.
    shown.observers.append(
        QObject::connect(ada().strokes(), &StrokeStore::strokesChanged, [&storeNoticed] { storeNoticed = true; }));
    shown.watchdog = std::make_unique<QTimer>();
    shown.watchdog->start(1000);

    shown.hide();

    EXPECT_FALSE(shown.window);
    EXPECT_FALSE(shown.watchdog);
    EXPECT_TRUE(shown.observers.isEmpty());
    // Changes the store after hiding; a connection still in place would set storeNoticed.
    ada().strokes()->setStrokes({Stroke {}});
    EXPECT_FALSE(storeNoticed) << "nothing listens once hidden";
    EXPECT_EQ(shown.shareId(), "TR_a");
}

} // namespace
