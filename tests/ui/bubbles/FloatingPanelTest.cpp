/*
 * Drives the floating panel's controller over a test call and a screen area the tests can change,
 * and checks where the panel's window ends up. FloatingPanel joins Ada to a room and builds the
 * controller; guests joined through the hub change the roster, which makes the panel fit its
 * width. Resizes, drags and clicks come in through controller calls or mouse events in global
 * coordinates. Fits and snaps are animated, so tests wait with settled() before they read a final
 * frame(). Two derived fixtures read X11 window properties and save pictures of the panel.
 */
#include "call/CallFixture.h"
#include "platform/capture/SyntheticCaptureSource.h"
#include "share/ScreenSharePublisher.h"
#include "ui/bubbles/FloatingLayout.h"
#include "ui/bubbles/FloatingPanelController.h"
#include "ui/bubbles/SnapAnchor.h"
#include "ui/kit/QmlScene.h"
#include "ui/kit/ViewLocalization.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <xcb/xcb.h>

#include <memory>

namespace {

MediaParticipant puppet(const QString &identity)
{
    MediaParticipant participant;
    participant.identity = identity;
    participant.name = identity;
    return participant;
}

// Ada in a call on a screen whose usable area a test can change, and the
// panel's controller over her call engine.
class FloatingPanel : public CallFixture
{
protected:
    void SetUp() override
    {
        CallFixture::SetUp();
        ASSERT_TRUE(await(ada().join(roomId)));
        ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().size() == 1; }));
        controller = makeController();
    }

    void TearDown() override
    {
        // The controller works over the engine of ada(), so it goes before the base fixture takes
        // the call down.
        controller.reset();
        CallFixture::TearDown();
    }

    std::unique_ptr<FloatingPanelController> makeController()
    {
        auto made
            = std::make_unique<FloatingPanelController>(ada(), panelDefaults, FloatingPanelController::Actions {});
        // The lambda reads screenArea afresh at each call, so a test changes the screen by
        // assigning that member. A test that builds a controller itself has to set this source
        // too.
        made->setVisibleFrameSource([this](const QWindow &) { return screenArea; });
        return made;
    }

    void joinPuppets(int count)
    {
        const qsizetype before = ada().roster()->participants().size();
        for (int i = 0; i < count; ++i) {
            // The head count at the start is part of the identity, so a second call does not
            // repeat one: with Ada alone, joinPuppets(2) makes guest-1-0 and guest-1-1, and the
            // next call starts at guest-3-0.
            hub.joinPuppet(roomId, puppet(QStringLiteral("guest-%1-%2").arg(before).arg(i)));
        }
        ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().size() == before + count; }));
    }

    QRect frame() const { return controller->panel()->geometry(); }
    // The window system confirms geometry a moment later; animations end.
    bool settled()
    {
        settle();
        const bool stopped = waitUntil([&] { return !controller->isAnimating(); });
        settle();
        return stopped;
    }

    void resizeByHand(Qt::Edges edges, QPoint by)
    {
        controller->beginLiveResize(int(edges));
        // The offsets count from the start of the resize and do not add up: half of 200 and then
        // 200 widen the panel by 200, not 300. The middle step makes it a gesture of more than one
        // move.
        controller->resizeLive(QPointF(by) / 2);
        controller->resizeLive(by);
        controller->endLiveResize();
    }

    void dragBy(QPoint by)
    {
        controller->beginDrag();
        controller->dragBy(by / 2);
        controller->dragBy(by);
        // Moving alone leaves the panel where the hand put it; this call is what snaps it to the
        // nearest place and stores that place. As with a resize, the offsets above are totals.
        controller->windowDragDidEnd();
    }

    // A mouse event where the pointer is on the screen, as the panel stands
    // now: a panel that moves keeps the pointer where it was.
    void sendGlobal(QEvent::Type type, QPointF global)
    {
        QQuickView &panel = *controller->panel();
        const QPointF local = global - QPointF(panel.position());
        // A move carries no button of its own but still reports the left one as held, which makes
        // it part of a drag; a release reports none held.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, local, global, button, held, Qt::NoModifier);
        // sendEvent() returns after the event has been handled, so a test can check the panel on
        // the next line.
        QCoreApplication::sendEvent(&panel, &event);
    }

    void clickItem(const QString &objectName)
    {
        QQuickItem *item = QmlScene::findItem(controller->panel()->rootObject(), objectName);
        ASSERT_TRUE(item) << objectName.toStdString();
        const QPointF centre = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2));
        sendGlobal(QEvent::MouseButtonPress, centre);
        sendGlobal(QEvent::MouseButtonRelease, centre);
    }

    void hover(bool isHovered)
    {
        QObject *layout = controller->panel()->rootObject()->property("layout").value<QObject *>();
        QMetaObject::invokeMethod(layout, "setHovered", Q_ARG(bool, isHovered));
    }

    // An empty value stands for no screen at all. The default area spans y 30 to 900, which puts a
    // panel 260 high at y 640 when it sits on the bottom.
    std::optional<QRect> screenArea = QRect(0, 30, 1440, 870);
    // Shared by the controllers a test makes one after another, so a later one finds the place an
    // earlier one stored.
    QSettings panelDefaults {settingsFolder.filePath(QStringLiteral("panel.ini")), QSettings::IniFormat};
    std::unique_ptr<FloatingPanelController> controller;
};

TEST_F(FloatingPanel, ShowingPutsTheHiddenPanelAtTheStoredPlaceAndFitsItToTheParty)
{
    ASSERT_TRUE(controller->panel()->rootObject()) << "the bubble row loads";
    EXPECT_FALSE(controller->isVisible()) << "building the panel does not show it";

    controller->show();
    ASSERT_TRUE(settled());

    // Alone in the call: the narrowest automatic width, centred where the
    // bottom-centre place put the 720-point panel, whose bottom it keeps on
    // the screen.
    EXPECT_EQ(frame(), QRect(560, 640, 320, 260));
    // The 720-point panel starts at x 360, so its centre is x 720; 320 points around that begin at
    // 560.
    EXPECT_EQ(controller->autoFitTarget(), 320);

    joinPuppets(2);
    ASSERT_TRUE(waitUntil([&] { return frame().width() == 599; }));
    ASSERT_TRUE(settled());
    // Around the centre 720 a width of 599 begins at 420.5, which rounds to 421.
    EXPECT_EQ(frame().x(), 421) << "the fit keeps the centre";
    EXPECT_EQ(frame().y(), 640) << "a fit never moves the panel up or down";
}

TEST_F(FloatingPanel, FiveTilesAddThePagerAndTheWidthNeverPassesTheScreen)
{
    joinPuppets(4);
    controller->show();
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().width(), 856);

    controller->orderOut();
    // The wanted width is still 856, but a screen 700 wide leaves 676 once 24 are held back. The
    // panel is hidden first because show() leaves a visible panel where it is.
    screenArea = QRect(0, 0, 700, 800);
    controller->show();
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().width(), 700 - 24);
    EXPECT_GE(frame().x(), 0);
    // QRect::right() is x + width - 1, so 699 is the last column of a screen 700 wide.
    EXPECT_LE(frame().right(), 699);
}

TEST_F(FloatingPanel, AFitPushedPastTheScreensEdgeStaysInside)
{
    panelDefaults.setValue(FloatingPanelController::kAnchorKey, QStringLiteral("bottomRight"));
    controller->show();
    ASSERT_TRUE(settled());
    const int right = frame().x() + frame().width();
    // At the bottom right the 720-point panel is centred on x 1080, and the first fit of 320 ends
    // at 1240. Four tiles want 786, which around 1080 would end at 1473, so the screen's edge at
    // 1440 has to push it back.
    joinPuppets(3);
    ASSERT_TRUE(waitUntil([&] { return frame().width() == 786; }));
    ASSERT_TRUE(settled());
    EXPECT_LE(frame().x() + frame().width(), 1440);
    EXPECT_GT(frame().x() + frame().width(), right) << "it grew toward the edge until the edge held it";
}

TEST_F(FloatingPanel, AWidthSetByHandHoldsUntilItIsBroughtBackToTheWantedWidth)
{
    controller->show();
    ASSERT_TRUE(settled());
    resizeByHand(Qt::RightEdge, {200, 0});
    ASSERT_TRUE(settled());
    EXPECT_FALSE(controller->isAutoFitting());
    EXPECT_EQ(frame().width(), 520);

    joinPuppets(1);
    settle();
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().width(), 520) << "roster changes leave a width set by hand";

    // Two tiles want 412; releasing within two points of it turns fitting on.
    resizeByHand(Qt::RightEdge, {-108, 0});
    EXPECT_TRUE(controller->isAutoFitting());
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().width(), 412);
}

TEST_F(FloatingPanel, ResizingOnlyTheHeightRescalesAndRefitsTheWidth)
{
    controller->show();
    joinPuppets(1);
    ASSERT_TRUE(waitUntil([&] { return frame().width() == 412; }));
    ASSERT_TRUE(settled());

    // 260 + 78 = 338 means scale 1.3. Pulling the bottom edge leaves automatic fitting on, so the
    // width follows the new scale.
    resizeByHand(Qt::BottomEdge, {0, 78});
    ASSERT_TRUE(settled());
    EXPECT_TRUE(controller->isAutoFitting());
    EXPECT_EQ(frame().height(), 338);
    EXPECT_EQ(frame().width(), int(FloatingLayout::autoWidth(2, false, 1.3)));
}

TEST_F(FloatingPanel, ADragSnapsToTheNearestPlaceWhichTheNextShowRestores)
{
    controller->show();
    ASSERT_TRUE(settled());
    // Released nearer the top-right place than any other.
    dragBy(QPoint(1200, 100) - frame().topLeft());
    ASSERT_TRUE(settled());
    const QPointF topRight = SnapAnchors::origin(SnapAnchor::topRight, QRectF(*screenArea), frame().size());
    EXPECT_EQ(frame().topLeft(), topRight.toPoint());
    EXPECT_EQ(panelDefaults.value(FloatingPanelController::kAnchorKey).toString(), QStringLiteral("topRight"));

    // Showing a visible panel leaves it where it is.
    controller->panel()->setPosition(400, 400);
    controller->show();
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().topLeft(), QPoint(400, 400));

    // The next launch puts the 720-point panel back at the stored place, then
    // fits it about its centre there.
    controller = makeController();
    controller->show();
    ASSERT_TRUE(settled());
    // The restored panel does not come back to where the snapped one stood: it is placed while 720
    // wide and then shrinks to 320 around its centre, so its left edge moves right by 200.
    const QPoint restored = SnapAnchors::origin(SnapAnchor::topRight, QRectF(*screenArea), {720, 260}).toPoint();
    EXPECT_EQ(frame().topLeft(), restored + QPoint((720 - 320) / 2, 0));
}

TEST_F(FloatingPanel, ADragOnABubbleMovesThePanelAndLettingGoSnapsIt)
{
    controller->show();
    ASSERT_TRUE(settled());
    const QString adaId = ada().roster()->participants().first().id;
    QQuickItem *bubble = QmlScene::findItem(controller->panel()->rootObject(), QStringLiteral("bubble:") + adaId);
    ASSERT_TRUE(bubble);
    const QPointF press = bubble->mapToGlobal(QPointF(bubble->width() / 2, bubble->height() / 2));
    // The pointer ends where the panel's corner lies near the top-left place.
    const QPointF release = press + QPointF(QPoint(80, 90) - frame().topLeft());

    sendGlobal(QEvent::MouseButtonPress, press);
    // The first move of 4 goes past the 3 points that still count as a click and so starts the
    // drag. The second carries the panel to the target, and those first 4 points must not shift
    // the result.
    sendGlobal(QEvent::MouseMove, press + QPointF(4, 0));
    sendGlobal(QEvent::MouseMove, release);
    EXPECT_EQ(frame().topLeft(), QPoint(80, 90)) << "the panel follows the bubble";
    sendGlobal(QEvent::MouseButtonRelease, release);
    ASSERT_TRUE(settled());

    EXPECT_EQ(frame().topLeft(),
              SnapAnchors::origin(SnapAnchor::topLeft, QRectF(*screenArea), frame().size()).toPoint());
    EXPECT_EQ(panelDefaults.value(FloatingPanelController::kAnchorKey).toString(), QStringLiteral("topLeft"));
}

// The snap that ends one drag must not pull back the next.
TEST_F(FloatingPanel, ADragRightAfterASnapIsNotPulledBack)
{
    controller->show();
    ASSERT_TRUE(settled());
    const QString adaId = ada().roster()->participants().first().id;
    QQuickItem *bubble = QmlScene::findItem(controller->panel()->rootObject(), QStringLiteral("bubble:") + adaId);
    ASSERT_TRUE(bubble);
    const auto bubbleCentre
        = [bubble] { return bubble->mapToGlobal(QPointF(bubble->width() / 2, bubble->height() / 2)); };
    const QPointF press = bubbleCentre();
    const QPointF release = press + QPointF(QPoint(80, 90) - frame().topLeft());
    sendGlobal(QEvent::MouseButtonPress, press);
    sendGlobal(QEvent::MouseMove, press + QPointF(4, 0));
    sendGlobal(QEvent::MouseMove, release);
    sendGlobal(QEvent::MouseButtonRelease, release);
    ASSERT_TRUE(controller->isAnimating()) << "the snap is under way";

    // The second press catches the panel in mid-snap, so the bubble's centre is asked for again.
    // The button stays down until the motion has ended; a snap that kept running would carry the
    // panel away from (600, 400).
    const QPointF again = bubbleCentre();
    const QPointF target = again + QPointF(QPoint(600, 400) - frame().topLeft());
    sendGlobal(QEvent::MouseButtonPress, again);
    sendGlobal(QEvent::MouseMove, again + QPointF(4, 0));
    sendGlobal(QEvent::MouseMove, target);
    ASSERT_TRUE(waitUntil([&] { return !controller->isAnimating(); }));
    settle();

    EXPECT_EQ(frame().topLeft(), QPoint(600, 400)) << "the panel stays under the pointer";
    sendGlobal(QEvent::MouseButtonRelease, target);
    ASSERT_TRUE(settled());
}

// The party changing while the panel snaps, or a drag ending while it fits:
// the panel ends at the place it snapped to, at the width the party wants.
TEST_F(FloatingPanel, APartyChangeDuringASnapAndASnapDuringAFitEndAtThePlaceAndTheWidth)
{
    struct Case
    {
        bool snapFirst;
        QPoint releasedAt;
        SnapAnchor place;
        const char *placeName;
    };
    for (const Case &run : {Case {true, {1200, 100}, SnapAnchor::topRight, "topRight"},
                            Case {false, {80, 90}, SnapAnchor::topLeft, "topLeft"}}) {
        const bool snapFirst = run.snapFirst;
        SCOPED_TRACE(snapFirst ? "the party changes during the snap" : "the drag ends during the fit");
        // Each run starts with a new, hidden panel, but the guests and the stored place carry
        // over: the second run begins with two people and topRight stored, and ends with three
        // people.
        controller = makeController();
        controller->show();
        ASSERT_TRUE(settled());
        if (snapFirst) {
            dragBy(run.releasedAt - frame().topLeft());
            ASSERT_TRUE(controller->isAnimating()) << "the snap is under way";
            // Late in the snap, so that the fit outlasts it.
            const int placeY = SnapAnchors::origin(run.place, QRectF(*screenArea), frame().size()).toPoint().y();
            const int travel = std::abs(run.releasedAt.y() - placeY);
            // The wait ends when an eighth of the way or less is left; with 80 to travel, that is
            // 10. The check after it makes sure the snap has not ended yet, or the two motions
            // would not overlap.
            ASSERT_TRUE(waitUntil([&] { return std::abs(frame().y() - placeY) * 8 <= travel; }));
            ASSERT_TRUE(controller->isAnimating()) << "the snap is still under way";
            joinPuppets(1);
        } else {
            joinPuppets(1);
            ASSERT_TRUE(waitUntil([&] { return controller->isAnimating(); })) << "the fit is under way";
            dragBy(run.releasedAt - frame().topLeft());
        }
        ASSERT_TRUE(controller->isAnimating()) << "the two motions overlap";
        ASSERT_TRUE(settled());

        const QPoint place = SnapAnchors::origin(run.place, QRectF(*screenArea), frame().size()).toPoint();
        // wantedWidth() gives an optional fractional width while the window's is whole, hence the
        // rounding. The party differs between the runs, so the value is asked for and not written
        // out.
        EXPECT_EQ(frame().width(), int(std::lround(*controller->wantedWidth())));
        EXPECT_EQ(frame().y(), place.y()) << "the panel stops at its place, not between places";
        EXPECT_LE(frame().right(), screenArea->right());
        EXPECT_EQ(panelDefaults.value(FloatingPanelController::kAnchorKey).toString(),
                  QString::fromLatin1(run.placeName));
    }
}

TEST_F(FloatingPanel, TheControlsAndAShareBubbleReachTheShellsActions)
{
    QStringList heard;
    FloatingPanelController::Actions actions;
    actions.onLeave = [&] { heard << QStringLiteral("leave"); };
    actions.onOpenShare = [&](const QString &shareId) { heard << QStringLiteral("share ") + shareId; };
    actions.onSwitchToFullSize = [&] { heard << QStringLiteral("full size"); };
    actions.onOpenChat = [&] { heard << QStringLiteral("chat"); };
    controller = std::make_unique<FloatingPanelController>(ada(), panelDefaults, actions);
    controller->setVisibleFrameSource([this](const QWindow &) { return screenArea; });
    hub.joinPuppet(roomId, puppet(QStringLiteral("grace")));
    MediaTrackPublication screen;
    screen.name = QStringLiteral("Screen");
    screen.source = MediaTrackSource::screenShare;
    hub.publishTrack(roomId, QStringLiteral("grace"), screen);
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->screenShares().size() == 1; }));
    controller->show();
    ASSERT_TRUE(settled());
    hover(true);
    settle();

    clickItem(QStringLiteral("leaveButton"));
    clickItem(QStringLiteral("chatButton"));
    clickItem(QStringLiteral("fullSizeButton"));
    const ScreenShare share = ada().roster()->screenShares().first();
    // A share's tile goes by its id with the prefix screen:, the same one FloatingTileItem gives
    // it.
    clickItem(QStringLiteral("bubble:screen:") + share.id);
    EXPECT_EQ(heard,
              (QStringList {QStringLiteral("leave"), QStringLiteral("chat"), QStringLiteral("full size"),
                            QStringLiteral("share ") + share.id}));

    // A participant's bubble wears the shared bubble behaviour, which moves
    // the panel when dragged.
    QQuickItem *grace = QmlScene::findItem(controller->panel()->rootObject(), QStringLiteral("bubble:grace"));
    ASSERT_TRUE(grace);
    QQuickItem *interaction = QmlScene::findItem(grace, QStringLiteral("interaction"));
    ASSERT_TRUE(interaction);
    EXPECT_TRUE(interaction->property("yieldsDragToWindow").toBool());
    EXPECT_FALSE(interaction->property("actionLabel").toString().isEmpty());
}

TEST_F(FloatingPanel, AnUnknownStoredPlaceMeansBottomCentreAndIsLeftAsItIs)
{
    panelDefaults.setValue(FloatingPanelController::kAnchorKey, QStringLiteral("middle"));
    // This runs on a panel that was never shown. It reads the stored text, finds no place of that
    // name and falls back, and it must not write the fallback over the text.
    controller->restorePosition();
    EXPECT_EQ(frame().topLeft(),
              SnapAnchors::origin(SnapAnchor::bottomCentre, QRectF(*screenArea), frame().size()).toPoint());
    EXPECT_EQ(panelDefaults.value(FloatingPanelController::kAnchorKey).toString(), QStringLiteral("middle"));
}

TEST_F(FloatingPanel, ADisplayChangeBringsThePanelBackInsideAndShrinksItToTheScreen)
{
    controller->show();
    ASSERT_TRUE(settled());
    controller->panel()->setPosition(1300, 700);

    // The new area is 240 high, less than the panel's 260, so the height has to give way too and y
    // can only be 0.
    screenArea = QRect(0, 0, 1024, 240);
    controller->displaysChanged();
    ASSERT_TRUE(settled());
    EXPECT_EQ(frame().height(), 240);
    EXPECT_EQ(frame().y(), 0);
    EXPECT_LE(frame().x() + frame().width(), 1024);
}

// The panel as the window manager sees it: the atoms of a property of the
// panel's window, read from the X server.
class FloatingPanelOnX11 : public FloatingPanel
{
protected:
    void SetUp() override
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb")) {
            // The base SetUp() has not run at this point. Googletest still calls TearDown() after
            // a skip, and resetting the empty controller there does nothing.
            GTEST_SKIP() << "needs an X server; the bubbles_x11 entry runs it under Xvfb";
        }
        connection = x11->connection();
        FloatingPanel::SetUp();
    }

    xcb_atom_t atom(const char *name) const
    {
        // xcb hands over replies allocated with malloc, hence free as the deleter. The 0 asks the
        // server to create the atom if it does not exist; a failed request gives XCB_ATOM_NONE.
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QList<quint32> property(const char *name) const
    {
        const auto window = xcb_window_t(controller->panel()->winId());
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, atom(name), XCB_ATOM_ANY, 0, 64),
                                   nullptr),
            &std::free);
        QList<quint32> values;
        // A property that is absent or not made of 32-bit values gives an empty list. The length
        // xcb reports is in bytes, so 8 bytes are two values; the request asks for at most 64
        // values.
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
            values = QList<quint32>(data, data + xcb_get_property_value_length(reply.get()) / 4);
        }
        return values;
    }

    // Borrowed from Qt, which owns it; the fixture must not close it.
    xcb_connection_t *connection = nullptr;
};

TEST_F(FloatingPanelOnX11, IsOnEveryVirtualDesktopEachTimeItShows)
{
    // The second round matters because a window manager removes _NET_WM_STATE when a window is
    // withdrawn, so the states have to be set at each show, not once.
    for (int showing = 1; showing <= 2; ++showing) {
        controller->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->panel()));
        EXPECT_TRUE(property("_NET_WM_STATE").contains(atom("_NET_WM_STATE_STICKY"))) << "showing " << showing;
        EXPECT_TRUE(property("_NET_WM_STATE").contains(atom("_NET_WM_STATE_ABOVE"))) << "Qt's own states stay";
        // All bits set is the value the EWMH standard uses for a window on all desktops.
        EXPECT_EQ(property("_NET_WM_DESKTOP"), QList<quint32> {0xFFFFFFFF});
        controller->orderOut();
        settle();
    }
}

TEST_F(FloatingPanel, ThePanelTakesTheKeyboardWhenGivenItAndItsBubblesAnswer)
{
    QQuickView *panel = controller->panel();
    EXPECT_FALSE(panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->property("_q_showWithoutActivating").toBool()) << "showing it takes no keyboard";
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // Showing does not activate the panel, so activation has to be asked for before Tab can reach
    // a bubble.
    panel->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QTest::keyClick(panel, Qt::Key_Tab);
    settle();
    QQuickItem *focused = panel->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->inherits("TileInteractionArea"))
        << "Tab reaches a bubble, not " << focused->metaObject()->className();
}

TEST_F(FloatingPanel, WithoutAScreenNothingMoves)
{
    controller->show();
    ASSERT_TRUE(settled());
    const QRect before = frame();
    screenArea.reset();
    joinPuppets(2);
    settle();
    controller->displaysChanged();
    // With no screen area the panel still follows the drag, but nothing may snap or fit it. The
    // frame is therefore the old one moved by the drag's offset, at its old width although two
    // guests joined.
    dragBy({-300, -300});
    EXPECT_EQ(frame(), before.translated(-300, -300));
    EXPECT_FALSE(controller->wantedWidth());
}

} // namespace

namespace {

// The panel as the user sees it, through each size of party; the pictures
// land in the build tree for looking at.
class FloatingPanelScreens : public FloatingPanel
{
protected:
    void save(const char *name)
    {
        // The controls fade in and out; pictures show them at rest.
        QTest::qWait(300);
        ASSERT_TRUE(settled());
        // The offscreen platform draws no see-through windows: the panel's
        // clear colour stands in for a desktop behind its glass.
        controller->panel()->setColor(QColor(0x3a, 0x4a, 0x5e));
        const QImage shot = controller->panel()->grabWindow();
        // Set back before the assertions, which could leave the function early.
        controller->panel()->setColor(Qt::transparent);
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(QStringLiteral(PLENDIX_SCREENS_DIR "/%1").arg(QString::fromLatin1(name))));
    }

    void joinNamed(const QStringList &names)
    {
        const qsizetype before = ada().roster()->participants().size();
        for (const QString &name : names) {
            // The identity is the name in lower case without spaces; the later lookup of
            // bubble:gracehopper relies on that.
            MediaParticipant participant = puppet(name.toLower().remove(QLatin1Char(' ')));
            participant.name = name;
            hub.joinPuppet(roomId, participant);
        }
        ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().size() == before + names.size(); }));
    }
};

TEST_F(FloatingPanelScreens, OneThreeAShareTheControlsAndMany)
{
    ViewLocalization::shared()->follow(&localization);
    controller->show();
    save("panel-1-alone.png");
    hover(true);
    save("panel-1-alone-controls.png");
    hover(false);

    joinNamed({QStringLiteral("Grace Hopper"), QStringLiteral("Linus Pauling")});
    ASSERT_TRUE(waitUntil([&] { return frame().width() == 599; }));
    save("panel-3-people.png");

    // The pointer over a bubble names the participant.
    QQuickItem *grace = QmlScene::findItem(controller->panel()->rootObject(), QStringLiteral("bubble:gracehopper"));
    ASSERT_TRUE(grace);
    const QPointF overGrace = grace->mapToGlobal(QPointF(grace->width() / 2, grace->height() / 2));
    sendGlobal(QEvent::MouseMove, overGrace);
    save("panel-3-bubble-hover.png");
    // The point is 400 lower, further than the panel is high, so no bubble is under the pointer
    // any more.
    sendGlobal(QEvent::MouseMove, overGrace + QPointF(0, 400));

    // Ada shares a screen of her own: its tile shows the picture, fitted.
    auto source = std::make_unique<SyntheticCaptureSource>();
    source->queueChoice({.target = CaptureTarget {.id = QStringLiteral("screen-1"),
                                                  .title = QStringLiteral("Slides"),
                                                  .size = QSize(640, 360)}});
    // Ownership moves to the publisher on the next line. The plain pointer is kept to deliver a
    // frame later and is good only as long as the source lives there.
    SyntheticCaptureSource *capture = source.get();
    ada().sharePublisher()->setCaptureSource(std::move(source));
    ada().sharePublisher()->presentPicker();
    ASSERT_TRUE(waitUntil([&] { return frame().width() == 786; }));
    ASSERT_EQ(capture->streams().size(), 1);
    capture->streams().first()->deliverFrame();
    save("panel-4-with-share.png");

    hover(true);
    save("panel-4-controls.png");

    await(ada().messages()->setHandRaised(true));
    await(ada().ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));
    QObject *pills = controller->panel()->rootObject()->property("pills").value<QObject *>();
    pills->setProperty("isReacting", true);
    save("panel-4-reacting.png");
    pills->setProperty("isReacting", false);

    joinNamed({QStringLiteral("Ada Yonath"), QStringLiteral("Bo Kim"), QStringLiteral("Chien-Shiung Wu")});
    // Six people and Ada's share are seven tiles. Four is the most shown at once, so the width is
    // that of four plus the pager: 786 + 70.
    ASSERT_TRUE(waitUntil([&] { return frame().width() == 856; }));
    save("panel-8-many-controls.png");
    hover(false);
    save("panel-8-many.png");

    // The smallest panel the user can make.
    controller->beginLiveResize(int(Qt::RightEdge | Qt::BottomEdge));
    controller->resizeLive(QPointF(-2000, -2000));
    controller->endLiveResize();
    hover(true);
    save("panel-8-smallest-controls.png");
    // localization is a member of the fixture while the shared view object lives on, so that
    // object must stop following it.
    ViewLocalization::shared()->follow(nullptr);
}

} // namespace

namespace {

QRectF sceneBox(const QQuickItem *item)
{
    return item->mapRectToScene(item->boundingRect());
}

// Ada shares her screen, so her bubble, the first, wears the share badge at
// its top left; the leave button stays off it at every width the panel takes.
TEST_F(FloatingPanelScreens, TheLeaveButtonNeverCoversTheFirstBubblesShareBadge)
{
    ViewLocalization::shared()->follow(&localization);
    controller->show();
    joinNamed({QStringLiteral("Grace Hopper"), QStringLiteral("Linus Pauling")});
    auto source = std::make_unique<SyntheticCaptureSource>();
    source->queueChoice({.target = CaptureTarget {.id = QStringLiteral("screen-1"),
                                                  .title = QStringLiteral("Slides"),
                                                  .size = QSize(640, 360)}});
    ada().sharePublisher()->setCaptureSource(std::move(source));
    ada().sharePublisher()->presentPicker();
    hover(true);

    QQuickItem *root = controller->panel()->rootObject();
    const auto shown = [&](const char *name) {
        QQuickItem *found = QmlScene::findItem(root, QString::fromLatin1(name));
        // Hidden counts as missing, so callers can wait for an item to appear and then use the
        // pointer.
        return found && found->isVisible() ? found : nullptr;
    };
    for (const int width : {240, 260, 280, 296, 320, 400, 600}) {
        controller->beginLiveResize(int(Qt::RightEdge));
        // The offset is the difference from the present width, so each pass lands on the listed
        // width whatever the last one left. 240 is the narrowest the panel goes.
        controller->resizeLive(QPointF(width - frame().width(), 0));
        controller->endLiveResize();
        ASSERT_TRUE(waitUntil([&] { return frame().width() == std::max(width, 240); })) << width;
        ASSERT_TRUE(settled());
        ASSERT_TRUE(waitUntil([&] { return shown("leaveButton") && shown("sharingChip"); })) << width;
        QQuickItem *leave = shown("leaveButton");
        QQuickItem *badge = shown("sharingChip");
        // The button's box is grown by 4 on all sides, so a gap smaller than that fails too. The
        // check waits because the badge may still be moving out of the way.
        EXPECT_TRUE(waitUntil([&] { return !sceneBox(leave).adjusted(-4, -4, 4, 4).intersects(sceneBox(badge)); }))
            << width << ": leave " << sceneBox(leave).x() << ',' << sceneBox(leave).y() << " badge "
            << sceneBox(badge).x() << ',' << sceneBox(badge).y();
        EXPECT_TRUE(QRectF(QPointF(), controller->panel()->size()).contains(sceneBox(badge))) << width;
        EXPECT_FALSE(sceneBox(leave).intersects(sceneBox(shown("topPill")))) << width;
        save(QStringLiteral("panel-share-badge-%1.png").arg(width).toLatin1().constData());
    }
    // Without the controls the badge goes back to its corner.
    hover(false);
    QQuickItem *badge = shown("sharingChip");
    ASSERT_TRUE(badge);
    // The move aside is made on the badge's parent, whose resting y is -2.
    EXPECT_TRUE(waitUntil([&] { return badge->parentItem()->y() == -2; }));
    ViewLocalization::shared()->follow(nullptr);
}

} // namespace
