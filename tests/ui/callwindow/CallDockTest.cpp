/*
 * Tests the call dock at two levels. The first tests drive a CallDockModel directly: they press a
 * toggle or run a menu entry, wait until the session has changed, then read what the model shows.
 * The later ones load the QML dock in a window, hand it a session and work it with pointer and
 * keys, saving pictures on the way. Changes that go through the service or the media land later
 * than the press, so the checks on them wait for the session's state first.
 */
#include "ui/callwindow/CallDockModel.h"
#include "ui/callwindow/DockFixture.h"
#include "ui/callwindow/MenuPrinters.h"
#include "ui/kit/PlendixFont.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// A statically linked QML module is found only if its plugin is referenced from the program;
// without these lines the scene's import statements would fail.
Q_IMPORT_QML_PLUGIN(Plendix_KitPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallWindowPlugin)
// What the call window's module imports.
Q_IMPORT_QML_PLUGIN(Plendix_BubblesPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_ShareStagePlugin)

namespace {

// The pixels of an area that are bright and strongly coloured, as a colour
// emoji is: a text font's outline glyph is black or white and has none.
int colouredPixels(const QImage &frame, QRect area)
{
    // QRect's bottom() and right() are the last row and column inside the area, hence the <= in
    // both loops. The area must lie within the frame.
    int coloured = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = frame.pixelColor(x, y);
            // The conditional spans the whole && expression, so a pixel adds 1 only when both its
            // saturation and its brightness are above half.
            coloured += pixel.hsvSaturationF() > 0.5 && pixel.valueF() > 0.5 ? 1 : 0;
        }
    }
    return coloured;
}

class CallDock : public DockFixture
{
protected:
    void SetUp() override
    {
        DockFixture::SetUp();
        dock.setSession(&ada());
    }

    // Reads the control through the property system, as QML does. A misspelt control name gives an
    // empty string, not an error.
    QString label(const char *control) const { return dock.property(control).toMap().value("label").toString(); }

    CallDockModel dock;
};

TEST_F(CallDock, MicrophoneCameraAndHandFollowTheEngineAfterEachPress)
{
    struct Toggle
    {
        const char *control;
        std::function<void()> press;
        std::function<bool()> isOn;
        const char *onLabel;
        const char *offLabel;
    };
    // The on and off labels name what the next press will do, not the present state: a live
    // microphone reads "Mute microphone".
    const QList<Toggle> toggles {
        {"microphone", [&] { dock.toggleMicrophone(); }, [&] { return ada().ownMedia()->isMicrophoneEnabled(); },
         "Mute microphone", "Unmute microphone"},
        {"camera", [&] { dock.toggleCamera(); }, [&] { return ada().ownMedia()->isCameraEnabled(); }, "Turn camera off",
         "Turn camera on"},
        {"hand", [&] { dock.toggleHand(); }, [&] { return ada().messages()->isHandRaised(); }, "Lower hand",
         "Raise hand"},
    };
    for (const Toggle &toggle : toggles) {
        // Two presses take the toggle there and back, so both labels are checked whichever state
        // the session starts in.
        for (int press = 0; press < 2; ++press) {
            // Read before the press, because the change may come later: the wait looks for a
            // difference from this value, not for a fixed state.
            const bool before = toggle.isOn();
            toggle.press();
            ASSERT_TRUE(waitUntil([&] { return toggle.isOn() != before; })) << toggle.control;
            EXPECT_EQ(label(toggle.control), toggle.isOn() ? toggle.onLabel : toggle.offLabel) << toggle.control;
        }
    }
}

TEST_F(CallDock, RecordAndLockShowOnlyWithTheGrantsPermissionAndAskTheService)
{
    EXPECT_TRUE(dock.showsRecord());
    EXPECT_TRUE(dock.showsLock());
    // A second model over Bo's session shows that the two controls depend on the session's own
    // grant, since both people are in the same room.
    CallDockModel bosDock;
    bosDock.setSession(bo.get());
    EXPECT_FALSE(bosDock.showsRecord()) << "Bo is a member, not the room's manager";
    EXPECT_FALSE(bosDock.showsLock());

    dock.toggleRecording();
    // Read straight after the press, with no wait between: the control has to go off at once, so
    // that a second press cannot ask again while the first is pending.
    EXPECT_TRUE(dock.record().toMap().value("isDisabled").toBool()) << "disabled while the change is under way";
    ASSERT_TRUE(waitUntil([&] { return !ada().recordingAndLock()->isChangingRecording(); }));
    EXPECT_EQ(requestsTo(QStringLiteral("/rooms/%1/recording/start").arg(roomId)), 1);

    dock.toggleLock();
    ASSERT_TRUE(waitUntil([&] { return !ada().recordingAndLock()->isChangingLock(); }));
    EXPECT_EQ(requestsTo(QStringLiteral("/rooms/%1/lock").arg(roomId)), 1);

    // Leaving ends the permission along with the call, so the controls vanish from a dock that
    // still has the same session.
    await(ada().leave());
    EXPECT_FALSE(dock.showsRecord());
    EXPECT_FALSE(dock.showsLock());
}

TEST_F(CallDock, DrawingTurnsOnOnlyWithAShareOnTheStage)
{
    EXPECT_FALSE(dock.showsDraw());
    // The return value tells the caller whether to show the drawing tools. With nothing on the
    // stage the press is turned down and the session's drawing state stays off.
    EXPECT_FALSE(dock.toggleDrawing());
    EXPECT_FALSE(ada().roster()->isDrawingEnabled());

    watcherShares();
    EXPECT_TRUE(dock.showsDraw());
    EXPECT_TRUE(dock.toggleDrawing()) << "the tools open as drawing starts";
    EXPECT_TRUE(ada().roster()->isDrawingEnabled());
    EXPECT_EQ(label("draw"), "Stop drawing");
    EXPECT_FALSE(dock.toggleDrawing()) << "and close as it stops";
    EXPECT_FALSE(ada().roster()->isDrawingEnabled());
}

TEST_F(CallDock, TheShareMenuStopsOwnSharesOneByOneOrAllAtOnce)
{
    adaShares(QStringLiteral("screen:0"));
    EXPECT_TRUE(dock.hasLocalShares());
    // One share of one's own has no badge; the number appears from the second on.
    EXPECT_EQ(dock.screenShare().toMap().value("badge").toString(), QString());
    adaShares(QStringLiteral("screen:1"));
    EXPECT_EQ(dock.screenShare().toMap().value("badge").toString(), "2");
    watcherShares();

    QList<PlendixMenuItem> menu = dock.shareMenu();
    // Each share of Ada's adds one entry ahead of "Share another screen…", which therefore sits at
    // 3 with two shares and at 4 with three. The watcher's share adds none.
    ASSERT_EQ(menu.size(), 5) << outline(menu).join('\n').toStdString();
    EXPECT_EQ(menu.at(3).title, "Share another screen…");
    EXPECT_TRUE(menu.at(3).isEnabled);
    menu.at(0).action();
    ASSERT_TRUE(waitUntil([&] { return ada().sharePublisher()->published().size() == 1; }));
    // The publisher and the roster are waited for separately, as one can be up to date before the
    // other. Two remain in the roster: Ada's other share and the watcher's.
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->screenShares().size() == 2; }));
    EXPECT_EQ(dock.shareMenu().size(), 4);

    // Brings Ada back to two shares, so that the last entry has more than one to stop.
    adaShares(QStringLiteral("screen:2"));
    dock.shareMenu().last().action();
    ASSERT_TRUE(waitUntil([&] { return ada().sharePublisher()->published().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->screenShares().size() == 1; })) << "the watcher's share stays";
    EXPECT_FALSE(dock.hasLocalShares());
}

TEST_F(CallDock, AtThreeSharesTheShareControlAndShareAnotherAreOff)
{
    for (const char *screen : {"screen:0", "screen:1", "screen:2"}) {
        adaShares(QString::fromLatin1(screen));
    }
    const QList<PlendixMenuItem> menu = dock.shareMenu();
    EXPECT_FALSE(menu.at(4).isEnabled);
    EXPECT_TRUE(dock.screenShare().toMap().value("isDisabled").toBool());
    // Runs the action although the entry is disabled, to show that the limit is also kept in the
    // action itself. The three picks counted are those of the three shares above.
    menu.at(4).action();
    EXPECT_EQ(capture->pickCount(), 3) << "the picker stays closed at the limit";
}

TEST_F(CallDock, DeviceMenusSaveTheChoiceAndLeadToSettings)
{
    // In the outline a tick marks the current choice and a dash a separator. Separators take up an
    // index too, so the built-in microphone is at 2.
    const QList<PlendixMenuItem> microphones = dock.microphoneMenu();
    EXPECT_EQ(outline(microphones),
              (QStringList {"✓ System default microphone", "—", "  Built-in Microphone", "—", "  Audio settings…"}));
    microphones.at(2).action();
    ASSERT_TRUE(waitUntil([&] {
        return ada().ownMedia()->deviceSettings().selection(DeviceKind::microphone) == Computer::kMicrophone.id;
    }));
    EXPECT_EQ(outline(dock.microphoneMenu()).at(2), "✓ Built-in Microphone");
    // Choosing the system default stores no device at all, so the selection becomes empty rather
    // than holding the id of whichever device is the default now.
    dock.microphoneMenu().at(0).action();
    ASSERT_TRUE(
        waitUntil([&] { return !ada().ownMedia()->deviceSettings().selection(DeviceKind::microphone).has_value(); }));

    // The spy has to exist before the entries run, since it records only signals sent after it was
    // connected.
    QSignalSpy settings(&dock, &CallDockModel::settingsRequested);
    const QList<PlendixMenuItem> cameras = dock.cameraMenu();
    EXPECT_EQ(outline(cameras),
              (QStringList {"  Background and effects…", "—", "✓ System default camera", "—", "  Built-in Camera", "—",
                            "  Video settings…"}));
    // Both entries send the same signal and differ in the page they name: index 0 asks for
    // "camera", index 6 for "devices".
    cameras.at(0).action();
    cameras.at(6).action();
    ASSERT_EQ(settings.size(), 2);
    EXPECT_EQ(settings.at(0).at(0).toString(), "camera");
    EXPECT_EQ(settings.at(1).at(0).toString(), "devices");
    cameras.at(4).action();
    ASSERT_TRUE(waitUntil(
        [&] { return ada().ownMedia()->deviceSettings().selection(DeviceKind::camera) == Computer::kCamera.id; }));
}

TEST_F(CallDock, PeopleAndUnreadCountsComeFromTheEngine)
{
    EXPECT_EQ(dock.peopleCount(), 3);
    EXPECT_EQ(dock.peopleLabel(), "People in the call: 3");
    // One message from Bo shows up twice on the control: as the bare number in the badge and spelt
    // out in the label.
    await(bo->messages()->sendMessage(QStringLiteral("ping")));
    ASSERT_TRUE(waitUntil([&] { return ada().chat()->unreadCount() == 1; }));
    EXPECT_EQ(dock.chat().toMap().value("badge").toString(), "1");
    EXPECT_EQ(label("chat"), "Chat, 1 unread");
}

// The dock as the call window shows it, in the states a user meets.
class CallDockScreens : public CallDock
{
protected:
    void SetUp() override
    {
        CallDock::SetUp();
        // A failed ASSERT returns only from the function it stands in, so a failure in the base
        // SetUp would otherwise run on into building the scene.
        if (HasFatalFailure()) {
            return;
        }
        // In the application's own typefaces, as it registers them at launch.
        PlendixFont::registerBundledFonts();
        // The object name is what the tests find the dock by, and canSwitchToFloating is set here
        // because it belongs to the host, not to the session.
        scene = std::make_unique<QmlScene>(
            QStringLiteral("import QtQuick\nimport Plendix.CallWindow\n"
                           "Rectangle { color: '#0F1115'\n"
                           "  CallDock { objectName: 'dock'; canSwitchToFloating: true\n"
                           "    anchors.horizontalCenter: parent.horizontalCenter\n"
                           "    anchors.bottom: parent.bottom; anchors.bottomMargin: 24 } }"),
            QSize(820, 300), QStringList {QStringLiteral("qrc:/qt/qml")});
        ASSERT_TRUE(scene->root()) << scene->errors().toStdString();
        dockItem = scene->item(QStringLiteral("dock"));
    }

    // The QML dock has a CallDockModel of its own. The inherited dock member is a separate model,
    // so a session set there does not reach the one on screen.
    void show(CallSession *engine) { dockItem->setProperty("session", QVariant::fromValue(engine)); }
    // isVisible() also takes the parents into account: a control inside a hidden item counts as
    // not shown.
    bool isShown(const char *name) const { return scene->item(QString::fromLatin1(name))->isVisible(); }
    QQuickItem *control(const char *name) const { return scene->item(QString::fromLatin1(name)); }

    // A control's own tooltip, not one of the items inside it.
    static QObject *toolTipOf(const QQuickItem *control)
    {
        for (QObject *child : control->children()) {
            if (child->inherits("QQuickToolTip")) {
                return child;
            }
        }
        // The callers read a property from the result at once, so they must pass a control that
        // has a tooltip.
        return nullptr;
    }
    // Whether the control asks for its tooltip (it opens after a delay).
    static bool asksForToolTip(const QQuickItem *control) { return toolTipOf(control)->property("shown").toBool(); }
    // Counts tooltips that are really open, wherever they hang below the scene's root.
    // asksForToolTip() turns true earlier, before the delay has run out.
    int openToolTips() const
    {
        int open = 0;
        for (QObject *child : scene->root()->findChildren<QObject *>()) {
            open += child->inherits("QQuickToolTip") && child->property("opened").toBool() ? 1 : 0;
        }
        return open;
    }
    void movePointerTo(const QQuickItem *target)
    {
        QTest::mouseMove(&scene->window(), scene->centreOf(target));
        scene->settle();
    }

    std::unique_ptr<QmlScene> scene;
    QQuickItem *dockItem = nullptr;
};

TEST_F(CallDockScreens, IdleMutedCameraSharingRecordingAndLocked)
{
    // A session that never joins a room and so has no grant. The dock is handed Ada's session
    // further down, before this one is destroyed at the end of the test.
    std::unique_ptr<CallSession> idle = engineFor(QStringLiteral("tok-ada"));
    show(idle.get());
    save(*scene, QStringLiteral("dock-idle"));
    EXPECT_FALSE(isShown("recordControl")) << "no grant outside a call";
    EXPECT_FALSE(isShown("drawControl"));

    show(&ada());
    // Switches the microphone off only if it is on, so that the picture shows the muted state
    // whatever the session started with.
    if (ada().ownMedia()->isMicrophoneEnabled()) {
        await(ada().ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));
    }
    scene->settle();
    EXPECT_EQ(scene->item(QStringLiteral("microphoneControl"))->property("icon").toString(), "micOff");
    save(*scene, QStringLiteral("dock-muted"));

    await(ada().ownMedia()->setCamera(true));
    await(ada().ownMedia()->setMicrophone(true, CallOwnMedia::SwitchedBy::user));
    scene->settle();
    save(*scene, QStringLiteral("dock-camera-on"));

    adaShares(QStringLiteral("screen:0"));
    adaShares(QStringLiteral("screen:1"));
    scene->settle();
    // Once Ada shares something herself, the plain share button gives way to the one that opens
    // the menu.
    EXPECT_FALSE(isShown("shareControl"));
    EXPECT_TRUE(isShown("shareMenuControl"));
    EXPECT_FALSE(isShown("drawControl")) << "two shares and none pinned: nothing on the stage";
    // With two shares neither takes the stage by itself, so one has to be pinned before there is
    // anything to draw on.
    ada().roster()->pin(ada().roster()->screenShares().at(0).id);
    scene->settle();
    EXPECT_TRUE(isShown("drawControl"));
    save(*scene, QStringLiteral("dock-sharing"));

    // Recording and lock reach the session through the room's metadata. Setting it on the hub
    // shows that the dock follows the room and not just its own presses.
    hub.setRoomMetadata(roomId, QStringLiteral("{\"recording\":true,\"startedByName\":\"Ada\"}"));
    ASSERT_TRUE(waitUntil([&] { return ada().recordingAndLock()->isRecording(); }));
    await(bo->messages()->sendMessage(QStringLiteral("ping")));
    ASSERT_TRUE(waitUntil([&] { return ada().chat()->unreadCount() == 1; }));
    save(*scene, QStringLiteral("dock-recording-unread"));

    hub.setRoomMetadata(roomId, QStringLiteral("{\"recording\":true,\"locked\":true}"));
    ASSERT_TRUE(waitUntil([&] { return ada().recordingAndLock()->isLocked(); }));
    save(*scene, QStringLiteral("dock-locked"));
    EXPECT_EQ(scene->item(QStringLiteral("lockControl"))->property("icon").toString(), "lock");

    dockItem->setProperty("canSwitchToFloating", false);
    scene->settle();
    EXPECT_FALSE(isShown("switchControl"));
}

TEST_F(CallDockScreens, TheHostsActionsAndTheTwoPickersAboveTheDock)
{
    show(&ada());
    watcherShares();
    scene->settle();

    // These signals are declared in QML and have no C++ member to point to, so the spies need the
    // string form with SIGNAL().
    QSignalSpy leave(dockItem, SIGNAL(leaveRequested()));
    QSignalSpy chat(dockItem, SIGNAL(chatPanelToggled()));
    QSignalSpy floating(dockItem, SIGNAL(switchToFloatingRequested()));
    scene->click(scene->item(QStringLiteral("leaveControl")));
    scene->click(scene->item(QStringLiteral("chatControl")));
    scene->click(scene->item(QStringLiteral("switchControl")));
    EXPECT_EQ(leave.size(), 1);
    EXPECT_EQ(chat.size(), 1);
    EXPECT_EQ(floating.size(), 1);

    scene->click(scene->item(QStringLiteral("reactControl")));
    ASSERT_TRUE(isShown("emojiPicker"));
    save(*scene, QStringLiteral("dock-reactions"));
    const QQuickItem *picker = scene->item(QStringLiteral("emojiPicker"));
    // Taken while the picker is open; the choices' areas are then looked up in this one image.
    const QImage frame = scene->window().grabWindow();
    for (const char *emoji : {"👍", "👏", "🎉", "❤️", "🔥", "😂", "🙌"}) {
        const QQuickItem *choice
            = QmlScene::findItem(scene->root(), QStringLiteral("emoji:") + QString::fromUtf8(emoji));
        ASSERT_NE(choice, nullptr) << emoji;
        const QRectF area = choice->mapRectToScene(choice->boundingRect());
        EXPECT_GE(colouredPixels(frame, area.toAlignedRect()), 20) << emoji << " is drawn in colour";
    }
    // A point 22 from the picker's left edge at half its height, which falls on the first choice,
    // the thumbs up awaited below. It is worked out before the click, while the picker is still
    // open.
    const QPointF firstEmoji = picker->mapToScene(QPointF(6 + 16, picker->height() / 2));
    scene->clickAt(firstEmoji.toPoint());
    EXPECT_FALSE(isShown("emojiPicker")) << "the picker closes before the reaction goes out";
    ASSERT_TRUE(
        waitUntil([&] { return ada().presence()->reactions().value(ada().grant()->identity) == QStringLiteral("👍"); }));

    // One press does two things, starting the drawing in the session and opening the tools, so
    // both are checked.
    scene->click(scene->item(QStringLiteral("drawControl")));
    ASSERT_TRUE(ada().roster()->isDrawingEnabled());
    ASSERT_TRUE(isShown("drawingTools"));
    save(*scene, QStringLiteral("dock-drawing-tools"));

    ada().roster()->setDrawingEnabled(false);
    scene->settle();
    EXPECT_FALSE(isShown("drawingTools")) << "drawing turned off elsewhere hides the tools";
}

TEST_F(CallDockScreens, EscapeClosesTheDrawingToolsAndTheControlsBesideThemStillAnswer)
{
    show(&ada());
    watcherShares();
    // Key presses need an active window, so Escape would not reach the dock without this wait.
    scene->window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scene->window()));
    scene->settle();

    scene->click(control("drawControl"));
    ASSERT_TRUE(isShown("drawingTools"));
    scene->pressKey(Qt::Key_Escape);
    EXPECT_FALSE(isShown("drawingTools")) << "Escape closes the tools";
    EXPECT_TRUE(ada().roster()->isDrawingEnabled()) << "the user goes on drawing";
    // The control keeps two states apart: isActive follows the drawing in the session, isExpanded
    // whether the tools are open. Escape changes only the second.
    EXPECT_TRUE(control("drawControl")->property("isActive").toBool());
    EXPECT_FALSE(control("drawControl")->property("isExpanded").toBool());
    save(*scene, QStringLiteral("dock-drawing-tools-escaped"));

    // The draw toggle then stops drawing, and the next press opens the tools again.
    scene->click(control("drawControl"));
    EXPECT_FALSE(ada().roster()->isDrawingEnabled());
    scene->click(control("drawControl"));
    ASSERT_TRUE(isShown("drawingTools"));
    scene->click(control("lockControl"));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/rooms/%1/lock").arg(roomId)) == 1; }))
        << "Lock answers while the tools are open";
    // The choice has to be queued before the press, because pressing Share is what asks the picker
    // for it.
    capture->queueChoice({.target = CaptureTarget {.id = QStringLiteral("screen:0"), .size = QSize(640, 360)}});
    scene->click(control("shareControl"));
    ASSERT_TRUE(waitUntil([&] { return ada().sharePublisher()->published().size() == 1; }))
        << "Share answers while the tools are open";
}

TEST_F(CallDockScreens, ATooltipGivesWayToTheMenuOrPopoverItsControlOpens)
{
    show(&ada());
    watcherShares();
    scene->settle();
    QQuickItem *microphone = control("microphoneControl");

    movePointerTo(microphone);
    // Waits until the tooltip is really open; otherwise the checks below would pass without it
    // ever having been there.
    ASSERT_TRUE(waitUntil([&] { return toolTipOf(microphone)->property("opened").toBool(); }));
    QQuickItem *chevron = QmlScene::findItem(microphone, QStringLiteral("deviceChevron"));
    movePointerTo(chevron);
    scene->click(chevron);
    // The menu is a native QMenu kept by the QML dock's own model, so it is not found among the
    // scene's items. The click returns while it is open, which lets the test look at it.
    QMenu *menu = dockItem->findChild<CallDockModel *>()->menuHost().menu();
    ASSERT_TRUE(menu && menu->isVisible());
    EXPECT_FALSE(microphone->property("hovered").toBool()) << "the menu has the pointer now";
    EXPECT_FALSE(asksForToolTip(microphone));
    menu->close();

    QQuickItem *camera = control("cameraControl");
    // The pointer comes back from the menu above the microphone.
    movePointerTo(microphone);
    movePointerTo(camera);
    ASSERT_TRUE(waitUntil([&] { return toolTipOf(camera)->property("opened").toBool(); }));
    // The pointer crossed the microphone on its way to the camera, so a count of one also shows
    // that the microphone's tooltip did not stay behind.
    EXPECT_EQ(openToolTips(), 1) << "one tooltip at a time";
    save(*scene, QStringLiteral("dock-tooltip-after-a-menu"));

    QQuickItem *draw = control("drawControl");
    movePointerTo(draw);
    scene->click(draw);
    ASSERT_TRUE(isShown("drawingTools"));
    EXPECT_FALSE(asksForToolTip(draw)) << "its tooltip would lie over the tools";
    QQuickItem *react = control("reactControl");
    movePointerTo(react);
    scene->click(react);
    ASSERT_TRUE(isShown("emojiPicker"));
    EXPECT_FALSE(asksForToolTip(react)) << "its tooltip would lie over the reactions";
    // That no tooltip comes can only be told once its delay is over. The wait takes the delay from
    // the tooltip itself and adds 200 ms.
    QTest::qWait(toolTipOf(react)->property("delay").toInt() + 200);
    save(*scene, QStringLiteral("dock-pickers-under-the-pointer"));
    EXPECT_EQ(openToolTips(), 0);
}

} // namespace
