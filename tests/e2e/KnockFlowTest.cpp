/*
 * Knocks on the locked focus room by clicking its card, then checks the card, the tray menu, the
 * switch notice and the link field while the knock runs. Each test begins with signIn() and, apart
 * from the checks before it, knockOnTheFocusRoom(), which leaves the call in the knocking state
 * with the workspace still on screen. From there a test stops the knock, changes to the design
 * room or shows that the knock goes on. Requests for a room's grant tell whether a join was really
 * tried.
 */
#include "e2e/AppHarness.h"

#include "call/CallSession.h"
#include "shell/CallViewPreference.h"
#include "shell/MainWindowController.h"
#include "shell/MenuBarController.h"
#include "shell/RootViewModel.h"
#include "ui/workspacewindow/RoomCellsModel.h"
#include "workspace/PresenceController.h"
#include "workspace/WorkspaceStore.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

// Knocking on a locked room from the main window: what the card and the
// notices say, and what another room or a pasted link does meanwhile.
class KnockFlow : public AppHarness
{
protected:
    // Asks the fake service's own state rather than the client, so it does not depend on what the
    // app has loaded. The slug must be a seeded one, as the result is used unchecked.
    QString roomId(const char *slug)
    {
        FakeWorkspaceState &state = service.workspaceState();
        return state.roomBySlug(state.workspaceBySlug(QStringLiteral("northwind"))->id, QString::fromUtf8(slug))->id;
    }
    QString text(const char *key) { return app().localization().text(QString::fromUtf8(key)); }
    CallState::Kind callKind() { return app().call()->state().kind(); }

    // Waits for presence as well as for the rooms, since the tests go on to check locks and
    // knocks.
    void signIn()
    {
        ASSERT_TRUE(launchAndFillInTheDemoAccount());
        pressReturn();
        ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
        ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == 5; }));
        ASSERT_TRUE(waitFor([&] { return app().presence()->status().kind == PresenceStatus::Kind::connected; }));
    }

    // Reads the model behind the cards, not the drawn items. A room the model does not know gives
    // a default RoomCell, not a failure.
    RoomCell cell(const QString &roomId)
    {
        QObject *model
            = item(QStringLiteral("workspaceScreen"))->findChild<QObject *>(QStringLiteral("workspaceScreenModel"));
        return model->property("roomCells").value<RoomCellsModel *>()->roomCell(roomId).value_or(RoomCell());
    }

    // Names such as stopWaitingButton occur in more than one card, so the search is limited to one
    // parent. Null when the parent or the child is not there.
    QQuickItem *inItem(const QString &parent, const QString &objectName)
    {
        QQuickItem *holder = item(parent);
        return holder ? itemBelow(holder, objectName) : nullptr;
    }

    // A missing item counts as not shown, so a wait for something to go away ends whether the item
    // is hidden or destroyed.
    static bool shows(QQuickItem *target) { return target && target->isVisible(); }

    void clickOn(QQuickItem *target)
    {
        ASSERT_NE(target, nullptr);
        // Mouse events go to the window, so the item's centre is mapped from its own coordinates
        // to the scene's.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window(), Qt::LeftButton, {}, centre.toPoint());
    }

    void knockOnTheFocusRoom()
    {
        click(QStringLiteral("cell-") + roomId("focus"));
        ASSERT_TRUE(waitFor([&] { return callKind() == CallState::Kind::knocking; }));
        // The knock must leave the main window on the workspace, not on the call screen.
        ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    }
};

TEST_F(KnockFlow, TheCardShowsTheKnockAndStopsIt)
{
    signIn();
    const QString focus = roomId("focus");
    // The seeded lock reaches presence, and the card agrees with the tray
    // before presence says anything.
    EXPECT_TRUE(cell(focus).isLocked);
    // The card was already checked above; this waits for presence to learn of the same lock.
    ASSERT_TRUE(waitFor([&] { return app().presence()->lockedRooms().contains(focus); }));
    EXPECT_EQ(cell(focus).lockText, text("workspace.roomCard.locked"));
    EXPECT_FALSE(cell(roomId("design")).isLocked);

    knockOnTheFocusRoom();
    const QString cellName = QStringLiteral("cell-") + focus;
    ASSERT_TRUE(waitFor([&] { return shows(inItem(cellName, QStringLiteral("stopWaitingButton"))); }));
    EXPECT_TRUE(cell(focus).isKnocking);
    // While the knock runs the card says something other than locked; the text comes back once the
    // waiting stops.
    EXPECT_NE(cell(focus).lockText, text("workspace.roomCard.locked"));
    EXPECT_FALSE(shows(inItem(QStringLiteral("cell-") + roomId("design"), QStringLiteral("stopWaitingButton"))));
    capture(QStringLiteral("knocking-on-the-card"));

    clickOn(inItem(cellName, QStringLiteral("stopWaitingButton")));
    ASSERT_TRUE(waitFor([&] { return callKind() == CallState::Kind::idle; }));
    ASSERT_TRUE(waitFor([&] { return !shows(inItem(cellName, QStringLiteral("stopWaitingButton"))); }));
    EXPECT_EQ(cell(focus).lockText, text("workspace.roomCard.locked"));
    capture(QStringLiteral("stopped-waiting"));
}

namespace {

// Notes whether a floating call panel showed, made before or while watching.
class PanelShowWatcher : public QObject
{
public:
    // Keeps a reference, so the flag must outlive the watcher.
    explicit PanelShowWatcher(bool &showed)
        : m_showed(showed)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            const auto *view = qobject_cast<QQuickView *>(watched);
            // A panel is recognised by the pills property of its root item. Once set the flag
            // stays set, so a panel that shows only for a moment is still noticed.
            m_showed = m_showed || (view && view->rootObject() && view->rootObject()->property("pills").isValid());
        }
        // Returning false lets the event go on to its receiver; the watcher only looks.
        return false;
    }

private:
    bool &m_showed;
};

} // namespace

// The join asks for the room's grant off the screen: the call never shows,
// the main window keeps its size and, with the floating panel as the call's
// place, stays open while the panel stays away.
TEST_F(KnockFlow, ALockedRoomNeverFlashesTheCallOnScreen)
{
    // Set before signIn(), which launches the app, so the preference is in place from the start.
    defaults->setValue(CallViewPreference::kKey, QStringLiteral("dock"));
    signIn();
    QStringList screens;
    bool tookTheCallSize = false;
    bool hidTheWindow = false;
    bool showedThePanel = false;
    // Declared last, so its connections end before what they write to.
    QObject watcher;
    QObject::connect(app().rootViewModel(), &RootViewModel::screenChanged, &watcher, [&] { screens.append(screen()); });
    QObject::connect(&window(), &QWindow::visibleChanged, &watcher,
                     [&](bool visible) { hidTheWindow = hidTheWindow || !visible; });
    // The panel is made on its first showing, so any window that shows is
    // looked at as it does.
    PanelShowWatcher panelWatcher(showedThePanel);
    // A filter on the application sees the events of all objects in this thread, including windows
    // made later. Qt drops it when the watcher is destroyed.
    qApp->installEventFilter(&panelWatcher);
    // Read once the shell has reacted to the new state.
    QObject::connect(
        app().call(), &CallSession::stateChanged, &watcher,
        [&] { tookTheCallSize = tookTheCallSize || app().mainWindow()->isInCall(); }, Qt::QueuedConnection);

    knockOnTheFocusRoom();
    // Shows that a join was really attempted; without it the checks that nothing flashed would
    // also pass if nothing had happened.
    EXPECT_FALSE(requestsTo("POST", QStringLiteral("/rooms/%1/livekit-token").arg(roomId("focus"))).isEmpty())
        << "the service was asked, and refused";
    EXPECT_FALSE(screens.contains(QStringLiteral("call"))) << qPrintable(screens.join(u' '));
    EXPECT_FALSE(tookTheCallSize);
    EXPECT_FALSE(hidTheWindow);
    EXPECT_FALSE(showedThePanel);
    EXPECT_TRUE(window().isVisible());
}

// The tray says what choosing another room does while knocking, and doing
// so stops waiting and joins that room.
TEST_F(KnockFlow, AnotherRoomChosenInTheTrayWhileKnockingSwitches)
{
    signIn();
    knockOnTheFocusRoom();
    MenuBarController &menuBar = *app().menuBar();
    // Rebuilt now so that the menu reflects the knock. The actions are looked up afterwards, as
    // those of an earlier build may be gone.
    menuBar.rebuild();
    QMenu *menu = menuBar.menu();
    // Returns the first match or null. The hint is compared whole, the rooms by the start of their
    // title, which leaves room for further text after the name.
    const auto action = [&](const std::function<bool(const QString &)> &matches) -> QAction * {
        for (QAction *candidate : menu->actions()) {
            if (matches(candidate->text())) {
                return candidate;
            }
        }
        return nullptr;
    };
    const QString hintText = text("macApp.menu.knockSwitchHint");
    QAction *hint = action([&](const QString &title) { return title == hintText; });
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isEnabled()) << "a note, not a command";
    QAction *design = action([](const QString &title) { return title.startsWith(QLatin1String("Design")); });
    ASSERT_NE(design, nullptr);
    EXPECT_TRUE(design->isEnabled());
    // The menu is never opened here, so it is given its size by hand before the picture is taken.
    menu->adjustSize();
    const QString folder = QStringLiteral(PLENDIX_SCREENS_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(menu->grab().save(folder + QStringLiteral("/KnockFlow-menu-knocking.png")));

    // The knocked room itself leaves the knock running.
    QAction *focus = action([](const QString &title) { return title.startsWith(QLatin1String("Focus room")); });
    ASSERT_NE(focus, nullptr);
    focus->trigger();
    EXPECT_EQ(callKind(), CallState::Kind::knocking);

    design->trigger();
    ASSERT_TRUE(waitFor([&] { return callKind() == CallState::Kind::connected; }));
    // Being connected does not say to which room; the grant does.
    EXPECT_EQ(app().call()->grantRoomId(), roomId("design"));
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("call"); }));
    capture(QStringLiteral("switched-from-the-tray"));
}

TEST_F(KnockFlow, AnotherRoomClickedWhileKnockingOffersToSwitch)
{
    signIn();
    knockOnTheFocusRoom();
    const QString design = roomId("design");
    const QString grant = QStringLiteral("/rooms/%1/livekit-token").arg(design);

    click(QStringLiteral("cell-") + design);
    // The click on another card brings up only an offer: the knock goes on and no grant for design
    // has been asked for yet.
    ASSERT_TRUE(waitFor([&] { return noticeAtRest(QStringLiteral("knockSwitchNotice")); }));
    EXPECT_EQ(callKind(), CallState::Kind::knocking);
    EXPECT_TRUE(requestsTo("POST", grant).isEmpty());
    EXPECT_TRUE(inItem(QStringLiteral("knockSwitchNotice"), QStringLiteral("noticeTitle"))
                    ->property("text")
                    .toString()
                    .contains(QStringLiteral("Focus room")));
    EXPECT_TRUE(inItem(QStringLiteral("knockSwitchNotice"), QStringLiteral("noticeMessage"))
                    ->property("text")
                    .toString()
                    .contains(QStringLiteral("Design")));
    capture(QStringLiteral("offers-to-switch"));

    // Dismissing the offer changes nothing about the knock, so the same click can bring the offer
    // up again.
    clickOn(inItem(QStringLiteral("knockSwitchNotice"), QStringLiteral("noticeDismiss")));
    ASSERT_TRUE(waitFor([&] { return !shows(item(QStringLiteral("knockSwitchNotice"))); }));
    EXPECT_EQ(callKind(), CallState::Kind::knocking);

    click(QStringLiteral("cell-") + design);
    ASSERT_TRUE(waitFor([&] { return noticeAtRest(QStringLiteral("knockSwitchNotice")); }));
    // Accepting gives up the knock and joins design in one step.
    clickOn(inItem(QStringLiteral("knockSwitchNotice"), QStringLiteral("noticeAction")));
    ASSERT_TRUE(waitFor([&] { return callKind() == CallState::Kind::connected; }));
    EXPECT_EQ(app().call()->grantRoomId(), design);
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("call"); }));
    capture(QStringLiteral("switched"));
}

TEST_F(KnockFlow, ARoomLinkPastedWhileKnockingSaysAlreadyInACall)
{
    signIn();
    knockOnTheFocusRoom();
    click(QStringLiteral("joinByLinkButton"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("linkField")) != nullptr; }));
    // The field takes the bare path of a room link, without scheme or host.
    typeInto(QStringLiteral("linkField"), QStringLiteral("/r/northwind/design"));
    pressReturn();
    ASSERT_TRUE(waitFor([&] {
        // Looked up anew on each try, because the field may be gone or its message not yet set.
        QQuickItem *field = item(QStringLiteral("linkField"));
        return field
            && field->findChild<QQuickItem *>(QStringLiteral("message"))->property("text").toString()
            == text("workspace.joinByLink.errorAlreadyInCall");
    }));
    EXPECT_EQ(callKind(), CallState::Kind::knocking);
    // Unlike a click on a card, the pasted link offers no switch: it is refused in the field,
    // before any grant is requested.
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/rooms/%1/livekit-token").arg(roomId("design"))).isEmpty());
    capture(QStringLiteral("already-in-a-call"));
}
