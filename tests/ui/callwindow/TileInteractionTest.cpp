/*
 * Checks how a participant's tile turns mouse, keyboard and accessibility input into actions.
 * TileScene loads a small QML scene into a window that each test owns and gives the tile a
 * CountingActions, so a test sends events and then reads counters: actions run, menus built, and
 * presses or keys that the tile let through. load() has to come first, since it sets the tile and
 * root that the helpers use. The last tests move the pointer in screen coordinates to tell a click
 * from a drag of the whole window.
 */
#include "ui/callwindow/DragEndReporting.h"
#include "ui/callwindow/MenuEntries.h"
#include "ui/callwindow/TileActions.h"
#include "ui/callwindow/TileInteractionArea.h"
#include "ui/kit/Kit.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A tile's actions that only count: the interaction must work for any source.
class CountingActions : public TileActions
{
public:
    QString actionLabel() const override { return QStringLiteral("Wave"); }
    bool isPressed() const override { return pressed; }
    bool hasMenu() const override { return offersMenu; }
    QList<PlendixMenuItem> menuItems() override
    {
        ++menusBuilt;
        return {MenuEntries::item(QStringLiteral("Say hello"), [] {})};
    }
    void runPrimaryAction() override { ++primaryRuns; }

    // Setting pressed or offersMenu announces nothing by itself; a test that needs the tile to
    // update what it shows emits changed() afterwards.
    bool pressed = false;
    bool offersMenu = true;
    int primaryRuns = 0;
    int menusBuilt = 0;
};

// A window moved by dragging its content, like the floating panel.
class DraggedWindow : public QQuickWindow, public DragEndReporting
{
public:
    void windowDragWillBegin() override { ++dragsBegun; }
    void windowDragDidEnd() override { ++dragsEnded; }

    int dragsBegun = 0;
    int dragsEnded = 0;
};

// A plain 120 × 120 item wearing the interaction with a 100 pt circle, over a
// mouse area that counts what passes through, inside a window of its own.
class TileScene : public ::testing::Test
{
protected:
    // Fills the window and returns once the tile can take keys. The fatal assertions end only this
    // method, not the test that called it.
    void load(QQuickWindow &window, bool yieldsDragToWindow = false)
    {
        Kit::prepareEngine(engine);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The bubble covers 40 to 160 on both axes, so its centre is (100, 100), and the circle
        // that reacts has a radius of 50 inside a square reaching 60 to each side. passedThrough
        // counts presses the tile left to the area below. returnsPassed counts Return keys it did
        // not accept, since Qt Quick hands those on to the parent item.
        component.setData(R"(
import QtQuick
import Plendix.CallWindow
Item {
    property int passedThrough: 0
    property int returnsPassed: 0
    Keys.onReturnPressed: returnsPassed += 1
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: parent.passedThrough += 1
    }
    Rectangle {
        objectName: "bubble"
        x: 40; y: 40; width: 120; height: 120
        radius: 60
        color: "steelblue"
        ParticipantTileInteraction {
            objectName: "tile"
            anchors.fill: parent
            diameter: 100
            focus: true
            shotOverlay: Rectangle { objectName: "overlay"; color: "white"; opacity: 0.5 }
        }
    }
})",
                          QUrl(QStringLiteral("qrc:/tile.qml")));
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window.resize(200, 200);
        // This sets only the visual parent. The fixture still owns the item through root, and the
        // window, a local of the test, is destroyed before it.
        root->setParentItem(window.contentItem());
        root->setSize({200, 200});
        window.setPosition(300, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Keyboard focus needs an active window, so this is waited for before the tile is given
        // the focus.
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QCoreApplication::processEvents();
        tile = root->findChild<TileInteractionArea *>(QStringLiteral("tile"));
        ASSERT_TRUE(tile);
        tile->setActions(&actions);
        tile->setYieldsDragToWindow(yieldsDragToWindow);
        tile->forceActiveFocus();
    }

    // A mouse event at a point of the window; fractions of a point matter to
    // the drag threshold.
    static void send(QQuickWindow &window, QEvent::Type type, QPointF point, Qt::MouseButton button,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // After a release no button is held any more; for a press it is the button itself.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, point, point, window.mapToGlobal(point), button, held, modifiers);
        QCoreApplication::sendEvent(&window, &event);
    }

    // A mouse event where the pointer is on the screen, as the window stands
    // now: a window that moves keeps the pointer where it was.
    static void sendGlobal(QQuickWindow &window, QEvent::Type type, QPointF global)
    {
        // Worked out anew for each event. With the window at (300, 300) the screen point (420,
        // 410) is (120, 110) inside it; once the window has moved to (320, 310) the same point is
        // (100, 100) again, the spot that was pressed.
        const QPointF local = global - QPointF(window.position());
        // No button causes a move, but the left one stays held during it, which is what makes it a
        // drag.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, local, global, button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }

    static void click(QQuickWindow &window, QPointF point, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(window, QEvent::MouseButtonPress, point, button, modifiers);
        send(window, QEvent::MouseButtonRelease, point, button, modifiers);
    }

    static void key(QQuickWindow &window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    bool isRepeat = false)
    {
        // Only the press is sent, so whatever a test sees must have been started without a
        // release.
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), isRepeat);
        QCoreApplication::sendEvent(&window, &press);
    }

    int passedThrough() const { return root->property("passedThrough").toInt(); }
    // The host may have no menu yet, so the pointer is checked before it is used.
    bool menuIsOpen() { return tile->menuHost().menu() && tile->menuHost().menu()->isVisible(); }

    QQmlEngine engine;
    std::unique_ptr<QQuickItem> root;
    TileInteractionArea *tile = nullptr;
    CountingActions actions;
    // The bubble's centre in the window.
    const QPointF centre {100, 100};
};

TEST_F(TileScene, ClicksInsideTheCircleActAndOthersPassBelow)
{
    QQuickWindow window;
    load(window);

    click(window, centre);
    EXPECT_EQ(actions.primaryRuns, 1);
    // On the circle's edge, then in the square's corner outside it.
    click(window, centre + QPointF(50, 0));
    EXPECT_EQ(actions.primaryRuns, 2);
    // 45 to the right and 45 down is about 63.6 from the centre: beyond the radius of 50, yet
    // still inside the tile's square. The press therefore has to go through to the area below.
    click(window, centre + QPointF(45, 45));
    EXPECT_EQ(actions.primaryRuns, 2);
    EXPECT_EQ(passedThrough(), 1);

    click(window, centre, Qt::RightButton);
    EXPECT_TRUE(menuIsOpen());
    EXPECT_EQ(actions.menusBuilt, 1);
    // Closed before the next click, so that the following check can only be met by a new opening.
    tile->menuHost().menu()->close();
    click(window, centre, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(menuIsOpen());
    EXPECT_EQ(actions.menusBuilt, 2) << "each opening builds the menu afresh";
    EXPECT_EQ(actions.primaryRuns, 2);
    tile->menuHost().menu()->close();

    // No changed() follows, so the tile must ask hasMenu() when the click comes rather than rely
    // on an earlier answer.
    actions.offersMenu = false;
    click(window, centre, Qt::RightButton);
    EXPECT_EQ(passedThrough(), 2) << "without a menu a right click reaches what lies below";
    EXPECT_EQ(actions.menusBuilt, 2);
}

TEST_F(TileScene, KeysRunTheActionOrOpenTheMenu)
{
    QQuickWindow window;
    load(window);

    key(window, Qt::Key_Return);
    key(window, Qt::Key_Space);
    key(window, Qt::Key_Space, Qt::ControlModifier);
    key(window, Qt::Key_Space, Qt::NoModifier, true);
    EXPECT_EQ(actions.primaryRuns, 4) << "Return, Space, Control-Space and a repeat";

    // Control turns Return into the key for the menu, whereas Control with Space still ran the
    // action above.
    key(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(menuIsOpen());
    EXPECT_EQ(actions.primaryRuns, 4);
    tile->menuHost().menu()->close();
    // The tile accepted both Return presses so far, so neither reached the parent item.
    EXPECT_EQ(root->property("returnsPassed").toInt(), 0);

    key(window, Qt::Key_Menu);
    EXPECT_TRUE(menuIsOpen()) << "the menu key opens it too";
    tile->menuHost().menu()->close();
    key(window, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(menuIsOpen()) << "and so does Shift+F10";
    tile->menuHost().menu()->close();

    actions.offersMenu = false;
    key(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(root->property("returnsPassed").toInt(), 1) << "Control-Return without a menu is not handled";
    EXPECT_FALSE(tile->openMenuAtAnchor());
}

TEST_F(TileScene, ThePhotoOverlayAndItsEscapeExistOnlyWhileAPhotoIsUnderWay)
{
    QQuickWindow window;
    load(window);
    // The string form looks the signal up by name at run time, which also works for one declared
    // in QML.
    QSignalSpy dismissals(tile, SIGNAL(shotDismissRequested()));
    EXPECT_EQ(root->findChild<QQuickItem *>(QStringLiteral("overlay")), nullptr);
    key(window, Qt::Key_Escape);
    EXPECT_EQ(dismissals.count(), 0);

    tile->setProperty("isShotActive", true);
    // Gives the scene a chance to create the overlay before it is looked up.
    QCoreApplication::processEvents();
    EXPECT_NE(root->findChild<QQuickItem *>(QStringLiteral("overlay")), nullptr);
    key(window, Qt::Key_Escape);
    EXPECT_EQ(dismissals.count(), 1);
}

TEST_F(TileScene, AssistiveTechnologiesPressTheTileAndShowItsMenu)
{
    QQuickWindow window;
    load(window);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(tile);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Wave"));
    EXPECT_TRUE(accessible->state().focused);
    EXPECT_FALSE(accessible->state().checked);
    // The reported bounds are the whole square item, not the 100 pt circle that takes the mouse.
    EXPECT_EQ(accessible->rect().size(), QSize(120, 120));
    EXPECT_GE(accessible->parent()->indexOfChild(accessible), 0) << "its parent lists it";

    QAccessibleActionInterface *actionsOffered = accessible->actionInterface();
    ASSERT_NE(actionsOffered, nullptr);
    EXPECT_EQ(actionsOffered->actionNames(),
              (QStringList {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()}));
    actionsOffered->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(menuIsOpen());
    EXPECT_EQ(actions.primaryRuns, 0);
    tile->menuHost().menu()->close();
    actionsOffered->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(actions.primaryRuns, 1);

    // One changed() covers both fields. The interface fetched at the start is used again, so it
    // has to report the present state and not a copy from when it was queried.
    actions.pressed = true;
    actions.offersMenu = false;
    emit actions.changed();
    EXPECT_TRUE(accessible->state().checked);
    EXPECT_EQ(actionsOffered->actionNames(), QStringList {QAccessibleActionInterface::pressAction()})
        << "no menu, no show-menu action";
    // Asking for an action that is no longer offered must do nothing.
    actionsOffered->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(menuIsOpen());
}

TEST_F(TileScene, ThePressedStateAndTheLabelComeFromTheActions)
{
    QQuickWindow window;
    load(window);
    EXPECT_EQ(tile->property("actionLabel").toString(), QStringLiteral("Wave"));
    EXPECT_FALSE(tile->property("isPressed").toBool());
    // The property on the tile has to follow once changed() has been sent, with no input event
    // needed.
    actions.pressed = true;
    emit actions.changed();
    EXPECT_TRUE(tile->property("isPressed").toBool());
}

// In a window moved by dragging its content: a press that moves at most 3 pt
// is a click on release; one that moves further moves the window and tells
// it when the drag is over.
TEST_F(TileScene, InADraggedWindowAPressThatMovesMovesTheWindow)
{
    DraggedWindow window;
    load(window, true);
    // Taken once, while the window stands at (300, 300), so it is (400, 400) on the screen.
    // Mapping the centre again after a move would give another point.
    const QPointF press = window.mapToGlobal(centre);

    sendGlobal(window, QEvent::MouseButtonPress, press);
    // Exactly 3 pt is still within the limit, so the window stays and the release counts as a
    // click.
    sendGlobal(window, QEvent::MouseMove, press + QPointF(3, 0));
    EXPECT_EQ(actions.primaryRuns, 0) << "only the release clicks";
    sendGlobal(window, QEvent::MouseButtonRelease, press + QPointF(3, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(actions.primaryRuns, 1);
    EXPECT_EQ(window.position(), QPoint(300, 300));

    sendGlobal(window, QEvent::MouseButtonPress, press);
    // Just past the limit, so the drag begins. The window then follows the whole way from the
    // press, without taking off the first 3 pt: (300 + 20, 300 + 10) is (320, 310).
    sendGlobal(window, QEvent::MouseMove, press + QPointF(3.01, 0));
    sendGlobal(window, QEvent::MouseMove, press + QPointF(20, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.position(), QPoint(320, 310));
    EXPECT_EQ(window.dragsBegun, 1) << "told once, as the drag begins";
    EXPECT_EQ(window.dragsEnded, 0);
    sendGlobal(window, QEvent::MouseButtonRelease, press + QPointF(20, 10));
    EXPECT_EQ(window.dragsEnded, 1);
    EXPECT_EQ(actions.primaryRuns, 1) << "a drag is no click";
}

TEST_F(TileScene, OutsideADraggedWindowAPressNeverMovesTheWindow)
{
    QQuickWindow window;
    load(window);
    const QPointF press = window.mapToGlobal(centre);
    sendGlobal(window, QEvent::MouseButtonPress, press);
    sendGlobal(window, QEvent::MouseMove, press + QPointF(20, 10));
    // The release is at (120, 110) in the window, about 22.4 from the centre and so well inside
    // the circle.
    sendGlobal(window, QEvent::MouseButtonRelease, press + QPointF(20, 10));
    EXPECT_EQ(window.position(), QPoint(300, 300));
    // The position is checked a second time because a move might take effect only once events are
    // processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.position(), QPoint(300, 300));
    EXPECT_EQ(actions.primaryRuns, 1) << "released on the bubble, still a click";
}

TEST_F(TileScene, AWindowThatDoesNotHearOfDragEndsIsSimplyDragged)
{
    QQuickWindow window;
    load(window, true);
    const QPointF press = window.mapToGlobal(centre);
    // A plain QQuickWindow does not implement DragEndReporting, so the tile has nobody to tell.
    // The window must still move by the full 30 pt, and the release must not run the action.
    sendGlobal(window, QEvent::MouseButtonPress, press);
    sendGlobal(window, QEvent::MouseMove, press + QPointF(0, 30));
    sendGlobal(window, QEvent::MouseButtonRelease, press + QPointF(0, 30));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.position(), QPoint(300, 330));
    EXPECT_EQ(actions.primaryRuns, 0);
}

} // namespace
