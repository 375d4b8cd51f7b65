/*
 * Runs the kit's larger pieces, such as dialogs, switches, segments, the device chevron, the flow
 * layout and avatars, in a window and checks their geometry, focus and reported actions. The
 * scenes count what the controls ask for in properties of the root item, and the tests send clicks
 * and keys through QmlScene and compare those counters. The dialog tests share two scene sources:
 * one dialog with a body of chosen height that stays open, and a stack of two that really open and
 * close through Loaders.
 */
#include "ui/kit/QmlScene.h"

#include "support/QtPrinters.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// The body height replaces the single %1 and decides whether the dialog has to scroll. Requests to
// close and presses of Cancel go to separate counters, so a test can tell which way a key or click
// took. Neither closes the dialog.
QString modalScene(int bodyHeight)
{
    return QStringLiteral(R"(
        import QtQuick
        import QtQuick.Layouts
        import Plendix.Kit
        Item {
            id: scene
            property int closes: 0
            property int cancels: 0
            WebModal {
                objectName: "modal"
                title: "Create a room"
                description: "Rooms keep their link."
                size: "md"
                onCloseRequested: scene.closes++
                Rectangle { objectName: "content"; Layout.fillWidth: true; implicitHeight: %1 }
                footer: [
                    WebButton { title: "Cancel"; variant: "ghost"; isCancelAction: true; onClicked: scene.cancels++ },
                    WebButton { title: "Create"; isDefaultAction: true }
                ]
            }
        }
    )")
        .arg(bodyHeight);
}

TEST(WebModal, PanelTakesItsWidthClassAndAtMostTheAreaLessItsMargins)
{
    // A body of 2000 is far taller than the window, so the panel reaches its upper limit: 700 less
    // 48, which is 24 above and 24 below. The content is narrower than the panel by the same 48,
    // 512 against 464.
    QmlScene scene(modalScene(2000), {900, 700});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    const QQuickItem *panel = scene.item(QStringLiteral("panel"));
    EXPECT_EQ(panel->width(), 512);
    EXPECT_EQ(panel->height(), 652) << "a tall body scrolls inside the tallest panel";
    EXPECT_EQ(scene.item(QStringLiteral("content"))->width(), 464);
    EXPECT_EQ(scene.centreOf(panel), QPoint(450, 350));

    const QQuickItem *scrollBar = scene.item(QStringLiteral("bodyScrollBar"));
    const QQuickItem *fade = scene.item(QStringLiteral("moreBelow"));
    ASSERT_TRUE(scrollBar && fade);
    EXPECT_TRUE(scrollBar->isVisible() && scrollBar->opacity() > 0) << "a body that scrolls shows its bar at once";
    EXPECT_TRUE(fade->isVisible()) << "and fades its last line";
    // Bar, content and panel have different parents, so their rectangles are brought into scene
    // coordinates before they are compared.
    const auto inScene = [](const QQuickItem *item) { return item->mapRectToScene(item->boundingRect()); };
    const QRectF bar = inScene(scrollBar);
    EXPECT_FALSE(bar.intersects(inScene(scene.item(QStringLiteral("content"))))) << "the bar runs beside the body";
    EXPECT_TRUE(inScene(panel).contains(bar)) << "inside the panel's margin";
    QQuickItem *body = scene.item(QStringLiteral("body"));
    // The last scroll position is the content's height less the visible height. Setting it
    // directly spares the test from depending on how far a wheel or drag step goes.
    body->setProperty("contentY", body->property("contentHeight").toDouble() - body->height());
    scene.settle();
    EXPECT_FALSE(fade->isVisible()) << "scrolled to the end, nothing lies below";

    // The window less its margins would leave 150-48 = 102, below the floor, so the panel keeps
    // 200 and is taller than the window.
    QmlScene cramped(modalScene(2000), {900, 150});
    ASSERT_TRUE(cramped.root()) << cramped.errors().toStdString();
    EXPECT_EQ(cramped.item(QStringLiteral("panel"))->height(), 200) << "never lower than 200, even in a lower area";

    // The opposite case: a body of 20 needs no scrolling, so neither the bar nor the fade may
    // show.
    QmlScene shortBody(modalScene(20), {900, 700});
    ASSERT_TRUE(shortBody.root()) << shortBody.errors().toStdString();
    EXPECT_LT(shortBody.item(QStringLiteral("panel"))->height(), 300) << "a short dialog is as tall as its content";
    EXPECT_FALSE(shortBody.item(QStringLiteral("bodyScrollBar"))->isVisible());
    EXPECT_FALSE(shortBody.item(QStringLiteral("moreBelow"))->isVisible());
}

TEST(WebModal, BackdropAndCloseButtonAskToCloseKeysRunTheMarkedButtons)
{
    QmlScene scene(modalScene(40), {900, 700});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    // The panel is 512 wide and centred in 900, so it begins at x 194 and this point lies on the
    // backdrop. The scene only counts the request, which leaves the dialog open for the next
    // clicks.
    scene.clickAt({20, 20});
    EXPECT_EQ(scene.root()->property("closes").toInt(), 1);
    scene.click(scene.item(QStringLiteral("content")));
    EXPECT_EQ(scene.root()->property("closes").toInt(), 1) << "a click inside the panel is no request";
    scene.click(scene.item(QStringLiteral("closeButton")));
    EXPECT_EQ(scene.root()->property("closes").toInt(), 2);

    // Keys reach the dialog only when focus is inside it, so it is focused first. Escape must run
    // the cancel button and nothing else: cancels rises to 1 while closes stays at 2.
    scene.item(QStringLiteral("modal"))->forceActiveFocus();
    scene.pressKey(Qt::Key_Escape);
    EXPECT_EQ(scene.root()->property("cancels").toInt(), 1);
    EXPECT_EQ(scene.root()->property("closes").toInt(), 2);
}

// A button behind two stacked dialogs; the first has a field and a button
// that opens the second, which has no footer.
constexpr auto kStackedDialogs = R"(
    import QtQuick
    import QtQuick.Layouts
    import Plendix.Kit
    Item {
        id: scene
        property bool firstOpen: false
        property bool secondOpen: false
        property int submissions: 0
        property int opened: 0
        WebButton { objectName: "opener"; x: 10; y: 10; title: "Open"; onClicked: { scene.opened++; scene.firstOpen = true } }
        WebButton { objectName: "behind"; x: 10; y: 60; title: "Behind"; onClicked: scene.opened++ }
        Loader {
            anchors.fill: parent
            active: scene.firstOpen
            sourceComponent: WebModal {
                title: "Join by link"
                onCloseRequested: scene.firstOpen = false
                WebInput { objectName: "field"; Layout.fillWidth: true; focusedOnAppear: true; onSubmitted: scene.submissions++ }
                WebButton { objectName: "nested"; title: "More"; onClicked: scene.secondOpen = true }
                footer: [
                    WebButton { objectName: "cancel"; title: "Cancel"; isCancelAction: true; onClicked: scene.firstOpen = false },
                    WebButton { title: "Join"; isDefaultAction: true; onClicked: scene.submissions++ }
                ]
            }
        }
        Loader {
            anchors.fill: parent
            active: scene.secondOpen
            sourceComponent: WebModal {
                objectName: "second"
                title: "Details"
                onCloseRequested: scene.secondOpen = false
            }
        }
    }
)";

TEST(WebModal, TheTopMostDialogKeepsTheKeyboardAndGivesItBackWhenItCloses)
{
    // Both dialogs sit in Loaders, so they exist only while their flag is set. Items inside them
    // can be looked up only after the opening press, and a pointer to one must not be used once
    // its dialog is closed.
    QmlScene scene(QString::fromUtf8(kStackedDialogs), {900, 700});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    QQuickItem *opener = scene.item(QStringLiteral("opener"));
    // Opening from the keyboard leaves the opener as the last holder of focus, which is what the
    // final checks expect to get back.
    opener->forceActiveFocus();
    scene.pressKey(Qt::Key_Space);
    ASSERT_TRUE(scene.root()->property("firstOpen").toBool());
    // Asks the window anew on each call, because the focus item changes with almost every key sent
    // below.
    const auto focused = [&] { return scene.window().activeFocusItem(); };
    QQuickItem *field = scene.item(QStringLiteral("field"));
    // The item with the focus is a child inside the field, not the field itself, so ancestry is
    // checked instead of equality.
    ASSERT_TRUE(field->isAncestorOf(focused())) << "the field takes the keyboard on appearing";

    QList<QQuickItem *> visited;
    // Eight presses are more than the five stops, so the focus has to wrap round. If it left the
    // dialog at the end of the chain, the remaining presses would reveal it.
    for (int press = 0; press < 8; ++press) {
        scene.pressKey(Qt::Key_Tab);
        ASSERT_TRUE(focused());
        EXPECT_FALSE(focused()->objectName() == "opener" || focused()->objectName() == "behind")
            << "Tab " << press + 1 << " reached a control behind the backdrop";
        // Stops met again on the second round are skipped, so the size of the list is the number
        // of different stops.
        if (!visited.contains(focused())) {
            visited << focused();
        }
    }
    EXPECT_EQ(visited.size(), 5) << "field, nested, close, cancel and join, in a ring";
    // One step backwards as well, since leaving the dialog by Shift+Tab is a separate path from
    // leaving it by Tab.
    QTest::keyClick(&scene.window(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_NE(focused()->objectName(), QStringLiteral("behind"));
    EXPECT_EQ(scene.root()->property("opened").toInt(), 1);

    // The field's own signal and the default Join button raise the same counter, so a Return
    // handled by both would give 2.
    field->forceActiveFocus();
    scene.pressKey(Qt::Key_Return);
    EXPECT_EQ(scene.root()->property("submissions").toInt(), 1) << "Return in a field submits once";

    QQuickItem *nested = scene.item(QStringLiteral("nested"));
    // Focus is placed on the button before it is pressed, as this is the item the second dialog
    // must hand the keyboard back to.
    nested->forceActiveFocus();
    scene.pressKey(Qt::Key_Space);
    ASSERT_TRUE(scene.root()->property("secondOpen").toBool());
    // The second dialog has no cancel button, so Escape turns into a close request, which clears
    // the flag and makes the Loader drop the dialog. The first dialog must not hear this key, or
    // its Cancel would close it too.
    scene.pressKey(Qt::Key_Escape);
    EXPECT_FALSE(scene.root()->property("secondOpen").toBool()) << "Escape closes a dialog without a cancel button";
    EXPECT_EQ(focused(), nested) << "the keyboard goes back to what opened the second dialog";
    // This time the first dialog has a cancel button, and its click handler clears firstOpen. With
    // both dialogs gone, the focus belongs to the button that started it all.
    scene.pressKey(Qt::Key_Escape);
    EXPECT_FALSE(scene.root()->property("firstOpen").toBool()) << "and the first one still hears Escape";
    EXPECT_EQ(focused(), opener);
    // Still the one press from the start: none of the Space or Return presses in between reached a
    // button behind the dialogs.
    EXPECT_EQ(scene.root()->property("opened").toInt(), 1);
}

TEST(WebSwitch, FlipsOncePerPressAndIgnoresPressesWhileDisabled)
{
    // The disabled switch starts on, so a press that got through would show as a change to off.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Column {
            WebSwitch { objectName: "live"; label: "Sounds" }
            WebSwitch { objectName: "dead"; label: "Sounds"; isOn: true; enabled: false }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    QQuickItem *live = scene.item(QStringLiteral("live"));
    QQuickItem *dead = scene.item(QStringLiteral("dead"));
    // Two presses in a row show both directions. A switch that flipped twice per press would
    // already fail the first check.
    scene.click(live);
    EXPECT_TRUE(live->property("isOn").toBool());
    scene.click(live);
    EXPECT_FALSE(live->property("isOn").toBool());
    scene.click(dead);
    EXPECT_TRUE(dead->property("isOn").toBool());
    EXPECT_EQ(dead->opacity(), 0.4);
    EXPECT_EQ(live->findChild<QQuickItem *>(QStringLiteral("track"))->width(), 44);
}

TEST(WebSegmentedControl, NoPillWithoutAMatchAndAPressSelects)
{
    // The selection names a value that is in neither item, so there is no segment for the pill to
    // lie under until one is pressed.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        WebSegmentedControl {
            property int reports: 0
            items: [{ value: "mic", title: "Microphone" }, { value: "cam", title: "Camera" }]
            selection: "speaker"
            onActivated: reports++
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    const QQuickItem *pill = scene.item(QStringLiteral("pill"));
    EXPECT_FALSE(pill->isVisible());
    // Segments are numbered from 0, so this is the second item, "cam".
    QQuickItem *camera = scene.item(QStringLiteral("segment1"));
    scene.click(camera);
    EXPECT_EQ(scene.root()->property("selection").toString(), QStringLiteral("cam"));
    EXPECT_TRUE(pill->isVisible());
    // A second press on the same segment changes no selection but must still be reported, hence
    // two reports.
    scene.click(camera);
    EXPECT_EQ(scene.root()->property("reports").toInt(), 2) << "pressing the chosen segment writes it again";
}

TEST(WebSegmentedControl, TabReachesItAndTheArrowsChoose)
{
    // The handler assigns a new array instead of pushing into the old one, because a push would
    // not notify the property's change.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Column {
            property var reported: []
            WebButton { objectName: "before"; title: "Before" }
            WebSegmentedControl {
                objectName: "segments"
                items: [{ value: "mic", title: "Microphone" }, { value: "cam", title: "Camera" }, { value: "out", title: "Speakers" }]
                selection: "mic"
                onActivated: value => parent.reported = parent.reported.concat([value])
            }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    scene.item(QStringLiteral("before"))->forceActiveFocus();
    scene.pressKey(Qt::Key_Tab);
    QQuickItem *segments = scene.item(QStringLiteral("segments"));
    ASSERT_TRUE(segments->hasActiveFocus());
    // From "mic" the keys lead to "cam", then "out"; the third Right has nowhere to go and reports
    // nothing, and Left returns to "cam". That makes three reports for four keys.
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}) {
        scene.pressKey(key);
    }
    EXPECT_EQ(segments->property("selection").toString(), QStringLiteral("cam"));
    EXPECT_EQ(scene.root()->property("reported").toStringList(), (QStringList {"cam", "out", "cam"}))
        << "a step past the last segment chooses nothing";
}

TEST(DeviceQuickPicker, TabReachesTheHiddenChevronWhichThenShowsAndOpensItsMenu)
{
    // The picker fills a plain square that takes no focus, so one Tab from the button before it
    // must land on the chevron.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Row {
            property int requests: 0
            spacing: 20
            WebButton { objectName: "before"; title: "Before" }
            Rectangle {
                width: 48; height: 48
                DeviceQuickPicker { anchors.fill: parent; label: "Microphone"; onMenuRequested: requests++ }
            }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    QQuickItem *chevron = scene.item(QStringLiteral("deviceChevron"));
    EXPECT_EQ(chevron->opacity(), 0) << "hidden until the pointer or the keyboard comes";
    scene.item(QStringLiteral("before"))->forceActiveFocus();
    scene.pressKey(Qt::Key_Tab);
    ASSERT_TRUE(chevron->hasActiveFocus());
    // The opacity need not jump to 1 at once, so it is polled for up to two seconds instead of
    // being read right after the key.
    QTRY_COMPARE_WITH_TIMEOUT(chevron->opacity(), 1.0, 2000);
    // Each of the two keys must open the menu once, so a key that is ignored or counted twice
    // shows in the sum.
    scene.pressKey(Qt::Key_Space);
    scene.pressKey(Qt::Key_Return);
    EXPECT_EQ(scene.root()->property("requests").toInt(), 2);
}

TEST(FlowLayout, WrapsItsChildrenAtItsWidth)
{
    // Two children and their gap take 90 of the 140; the third would need 10+41 more, 141 in all,
    // and wraps. The first row is 30 high, so the third child lies at 30+10 = 40 and the layout
    // ends at 50.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Item {
            FlowLayout {
                objectName: "flow"
                width: 140
                spacing: 10
                Rectangle { implicitWidth: 40; implicitHeight: 10 }
                Rectangle { implicitWidth: 40; implicitHeight: 30 }
                Rectangle { objectName: "third"; implicitWidth: 41; implicitHeight: 10 }
            }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    const QQuickItem *flow = scene.item(QStringLiteral("flow"));
    const QQuickItem *third = scene.item(QStringLiteral("third"));
    EXPECT_EQ(third->position(), QPointF(0, 40));
    EXPECT_EQ(flow->implicitHeight(), 50);
}

TEST(WebAvatar, AFailedPhotoLeavesTheMonogramAndRefusedAddressesAreNotFetched)
{
    // Three ways to end without a photo: no address at all, an address whose data is given inline
    // and so needs no network, and a plain http address.
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Row {
            WebAvatar { objectName: "plain"; name: "  north room "; size: "lg"; status: "online" }
            WebAvatar { objectName: "failed"; name: "north room"; size: "lg"; url: "data:image/png;base64,AAAA" }
            WebAvatar { objectName: "refused"; name: "north room"; size: "lg"; url: "http://example.com/a.png" }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    // All three must look the same: the width of the lg size, the same initials despite the extra
    // spaces in the first name, and no photo shown.
    for (const char *name : {"plain", "failed", "refused"}) {
        QQuickItem *avatar = scene.item(QString::fromLatin1(name));
        EXPECT_EQ(avatar->width(), 56) << name;
        EXPECT_EQ(avatar->findChild<QQuickItem *>(QStringLiteral("monogram"))->property("text").toString(),
                  QStringLiteral("NO"))
            << name;
        EXPECT_FALSE(avatar->property("photoShown").toBool()) << name;
    }
    // Only this avatar was given a status. The dot is 12 wide on a disc of 56, so its corner
    // position is 56-12 = 44 on both axes.
    const QQuickItem *dot = scene.item(QStringLiteral("plain"))->findChild<QQuickItem *>(QStringLiteral("statusDot"));
    EXPECT_TRUE(dot->isVisible());
    EXPECT_EQ(dot->width(), 12);
    EXPECT_EQ(dot->position(), QPointF(44, 44)) << "bottom-right corner on the disc's square";
}

} // namespace
