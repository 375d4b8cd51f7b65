/*
 * Drives calls through the whole application and checks their outward effects: requests and
 * presence frames at the fake service, participants in the media hub, windows, hot keys, menus and
 * the end of the process. CallShell adds sign-in, room lookup by name and joining to the harness.
 * A test usually signs in, opens a room, waits for a call state and compares what was recorded.
 * Effects that travel over a socket or the event loop are awaited with waitFor. Presence frames
 * add up over a test, so a later count includes those of earlier calls.
 */
#include "e2e/AppHarness.h"
#include "e2e/RecordingPanel.h"

#include "call/CallSession.h"
#include "foundation/AppEnvironment.h"
#include "platform/mediaengine/MediaEngine.h"
#include "shell/CallSurfaceSeams.h"
#include "shell/MainWindowController.h"
#include "shell/MenuBarController.h"
#include "shell/NotificationCentre.h"
#include "shell/RootViewModel.h"
#include "support/Await.h"
#include "support/CompositingManagerDouble.h"
#include "support/LoopbackMediaRoom.h"
#include "ui/kit/DrawingColor.h"
#include "ui/kit/Tokens.h"
#include "workspace/PresenceController.h"
#include "workspace/WorkspaceStore.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <QCoroSignal>

namespace {

// What the call keys hold now, as the call-state table names it.
QString registrationsOf(const GlobalHotKeys &keys)
{
    // No registration at all reads as "unregister"; otherwise the text depends only on whether
    // push to talk is among the registered actions.
    if (keys.registrations().isEmpty()) {
        return QStringLiteral("unregister");
    }
    return keys.registrations().contains(GlobalHotKeys::Action::pushToTalk)
        ? QStringLiteral("register with push to talk")
        : QStringLiteral("register");
}

// Lets a test hold a media room's disconnect for as long as it likes.
class Gate : public QObject
{
    Q_OBJECT

signals:
    // The signal keeps no memory: it resumes only those already waiting when it is emitted.
    void opened();
};

// A media server that never confirms the leave until the gate opens.
class StuckRoom : public LoopbackMediaRoom
{
public:
    StuckRoom(LoopbackMediaHub *hub, Gate *gate)
        : LoopbackMediaRoom(hub)
        , m_gate(gate)
    {
    }

    // Stands in place of the base class's disconnect, whose work is not done even after the gate
    // opens.
    QCoro::Task<> disconnectFromRoom() override { return waitFor(m_gate); }

private:
    // Static, with the gate passed by value, so the suspended coroutine holds its own pointer and
    // does not touch the room, which may be destroyed in the meantime.
    static QCoro::Task<> waitFor(QPointer<Gate> gate)
    {
        // A gate that is already gone ends the disconnect at once instead of leaving it waiting
        // for a signal that cannot come.
        if (gate) {
            co_await qCoro(gate.data(), &Gate::opened);
        }
    }

    QPointer<Gate> m_gate;
};

class CallShell : public AppHarness
{
protected:
    bool signIn()
    {
        if (!launchAndFillInTheDemoAccount()) {
            return false;
        }
        pressReturn();
        // Rooms and presence arrive separately, and the tests need both: ids are looked up in the
        // room list, and events travel over the presence connection. The 5 is the number of rooms
        // expected from the demo office.
        return waitFor([&] { return app().workspaces()->rooms().size() == 5; })
            && waitFor([&] { return app().presence()->status().kind == PresenceStatus::Kind::connected; });
    }

    QString roomId(const QString &name)
    {
        for (const Room &room : app().workspaces()->rooms()) {
            if (room.name == name) {
                return room.id;
            }
        }
        // An unknown name gives an empty id, which the callers do not check, so a name has to
        // match the demo office's spelling exactly.
        return QString();
    }

    // Needs a selected workspace, so it is for use after signIn.
    QString workspaceId() { return app().workspaces()->selected()->id; }

    bool joinAndConnect(const QString &name)
    {
        app().rootViewModel()->openRoom(roomId(name));
        // Connected refers to the call alone. The presence enter may follow later, so a test that
        // depends on it waits for that frame as well.
        return waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; });
    }

    QStringList presenceRoomsOf(const QString &event)
    {
        // Keeps one entry per frame, repeats included, so comparing with a list of one room checks
        // both the room and that the event was sent just once.
        QStringList rooms;
        for (const FakePresenceFrame &frame : service.presence().framesNamed(event)) {
            rooms.append(frame.data.value(QStringLiteral("roomId")).toString());
        }
        return rooms;
    }

    bool isInMediaRoom(const QString &room)
    {
        // Asks the hub, not the call's own state, so it shows whether the room was really entered
        // or left.
        const QList<MediaParticipant> participants = hub.participants(room);
        return std::any_of(participants.begin(), participants.end(),
                           [](const MediaParticipant &participant) { return participant.identity == kDemoUser; });
    }

    // Events reach the client in the order they were sent, so an event that
    // must change nothing is checked once a later one has visibly arrived.
    void send(const QString &event, const QJsonObject &data)
    {
        service.presence().broadcast(workspaceId(), event, data);
    }

    void captureMenu(const QString &name)
    {
        QMenu *menu = app().menuBar()->menu();
        app().menuBar()->rebuild();
        // The menu is not popped up here, so it is given the size of its entries before it is
        // painted into the picture.
        menu->adjustSize();
        const QString folder = QStringLiteral(PLENDIX_SCREENS_DIR);
        QDir().mkpath(folder);
        // Without a test name or counter in the file name, using the same name twice overwrites
        // the first picture.
        const QString file = QStringLiteral("%1/CallShell-menu-%2.png").arg(folder, name);
        EXPECT_TRUE(menu->grab().save(file)) << qPrintable(file);
    }
};

QJsonObject knockAnswer(const QString &roomId, const QString &userId, bool approved)
{
    return {
        {QStringLiteral("roomId"), roomId}, {QStringLiteral("userId"), userId}, {QStringLiteral("approved"), approved}};
}

QJsonObject chatMessage(const QString &id, const QString &roomId, const QString &body)
{
    const QJsonObject message {
        {QStringLiteral("id"), id},
        {QStringLiteral("roomId"), roomId},
        {QStringLiteral("userId"), QStringLiteral("u-mira")},
        {QStringLiteral("authorIdentity"), QStringLiteral("u-mira")},
        {QStringLiteral("body"), body},
        {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
    };
    // The room id stands both in the envelope and in the message itself; the two have to agree.
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("message"), message}};
}

QJsonObject typing(const QString &roomId, const QString &userId)
{
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("userId"), userId}, {QStringLiteral("name"), "Mira"}};
}

} // namespace

TEST_F(CallShell, JoiningAsksForTheGrantEntersPresenceAndLoadsTheHistoryLeavingSaysLeave)
{
    ASSERT_TRUE(signIn());
    EXPECT_EQ(localMedia(), nullptr) << "the media engine came in before the first call";
    // Drops the requests made by the sign-in, so the counts below belong to this join.
    service.clearRequests();
    const QString lobby = roomId(QStringLiteral("Lobby"));
    app().rootViewModel()->openRoom(lobby);
    // Checked without waiting: the requested room is noted before openRoom returns, well before
    // the call connects.
    EXPECT_EQ(app().call()->lastRequestedRoomId(), std::optional(lobby));
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; }));
    EXPECT_NE(localMedia(), nullptr);
    EXPECT_EQ(requestsTo("POST", QStringLiteral("/rooms/%1/livekit-token").arg(lobby)).size(), 1);
    // The history and the presence enter follow in their own time after the call connects, so each
    // is awaited.
    ASSERT_TRUE(
        waitFor([&] { return requestsTo("GET", QStringLiteral("/rooms/%1/messages").arg(lobby)).size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return presenceRoomsOf(QStringLiteral("enter")) == QStringList {lobby}; }));
    EXPECT_TRUE(isInMediaRoom(lobby));
    EXPECT_TRUE(window().isVisible());
    capture(QStringLiteral("in-call"));
    captureMenu(QStringLiteral("in-call"));

    // await runs the leave to its end, so the idle state and the dropped grant can be checked
    // straight away. The leave frame still has to reach the service and is waited for.
    await(app().leaveCall());
    EXPECT_EQ(app().call()->state().kind(), CallState::Kind::idle);
    EXPECT_FALSE(app().call()->grant());
    ASSERT_TRUE(waitFor([&] { return presenceRoomsOf(QStringLiteral("leave")) == QStringList {lobby}; }));
    EXPECT_FALSE(isInMediaRoom(lobby));
    capture(QStringLiteral("left"));
}

TEST_F(CallShell, KnockingListensOnlyToAnswersForItsRoomAndThisUserAndLeavingItSaysNothing)
{
    ASSERT_TRUE(signIn());
    const QString focus = roomId(QStringLiteral("Focus room"));
    app().rootViewModel()->openRoom(focus);
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::knocking; }));
    // Knocking is not yet being in a call: the main window keeps its layout until the user is let
    // in.
    EXPECT_FALSE(app().mainWindow()->isInCall());
    capture(QStringLiteral("knocking"));
    captureMenu(QStringLiteral("knocking"));

    // A late decline of an earlier knock on another room, and one for
    // somebody else, leave this knock running.
    send(QStringLiteral("room:knock:answered"), knockAnswer(roomId(QStringLiteral("Lobby")), kDemoUser, false));
    send(QStringLiteral("room:knock:answered"), knockAnswer(focus, QStringLiteral("u-mira"), false));
    // The lock on Design is the marker event: once it shows in lockedRooms, both declines before
    // it have been handled and the knock must still be running.
    const QString design = roomId(QStringLiteral("Design"));
    send(QStringLiteral("room:lock"),
         QJsonObject {{QStringLiteral("roomId"), design}, {QStringLiteral("locked"), true}});
    ASSERT_TRUE(waitFor([&] { return app().presence()->lockedRooms().contains(design); }));
    EXPECT_EQ(app().call()->state().kind(), CallState::Kind::knocking);

    await(app().leaveCall());
    EXPECT_EQ(app().call()->state().kind(), CallState::Kind::idle);

    // The second knock gets a decline that matches both the room and the user, and only this one
    // ends it.
    app().rootViewModel()->openRoom(focus);
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::knocking; }));
    send(QStringLiteral("room:knock:answered"), knockAnswer(focus, kDemoUser, false));
    ASSERT_TRUE(
        waitFor([&] { return app().call()->state() == CallState::failed(CallEndReason::Kind::knockDeclined); }));
    // Neither knock got into the room, so over the whole test presence was told of no enter and no
    // leave.
    EXPECT_TRUE(presenceRoomsOf(QStringLiteral("leave")).isEmpty());
    EXPECT_TRUE(presenceRoomsOf(QStringLiteral("enter")).isEmpty());
}

TEST_F(CallShell, SigningOutDuringACallLeavesItWithoutAPresenceLeave)
{
    ASSERT_TRUE(signIn());
    const QString lobby = roomId(QStringLiteral("Lobby"));
    ASSERT_TRUE(joinAndConnect(QStringLiteral("Lobby")));
    // The first call is left with the button, which sends one leave. That sets the count the
    // second call is measured against.
    click(QStringLiteral("leaveControl"));
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    ASSERT_TRUE(waitFor([&] { return presenceRoomsOf(QStringLiteral("leave")).size() == 1; }));

    ASSERT_TRUE(joinAndConnect(QStringLiteral("Lobby")));
    app().session().startSignOut();
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::idle; }));
    ASSERT_TRUE(waitFor([&] { return !isInMediaRoom(lobby); }));
    // Still 1: the sign-out took the user out of the media room without adding a second leave
    // frame.
    EXPECT_EQ(presenceRoomsOf(QStringLiteral("leave")).size(), 1);
}

// The service ends the session in the middle of a call: the presence socket
// is refused, the refresh that follows is refused too, and the sign-in view
// that replaces the call says why. Signing in again clears the word.
TEST_F(CallShell, ASessionTheServiceEndsDuringACallSaysSoOnTheSignInView)
{
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(joinAndConnect(QStringLiteral("Lobby")));
    // Both refusals are in place before closeAll drops the socket, so the reconnect and the
    // refresh it sets off cannot meet a normal answer first.
    auth.refuse(FakeAuthRoutes::Endpoint::refresh);
    service.presence().refuseNextAuth(4001, 3);
    service.presence().closeAll(4001);
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("signIn"); }));
    EXPECT_EQ(app().call()->state().kind(), CallState::Kind::idle);
    QQuickItem *notice = item(QStringLiteral("sessionEndedNotice"));
    ASSERT_TRUE(waitFor([&] { return notice && notice->isVisible(); }));
    EXPECT_EQ(notice->property("text").toString(), QStringLiteral("Your session is no longer valid. Sign in again."));
    capture(QStringLiteral("session-ended"));

    // The refresh route answers normally again before the new sign-in, so the fresh session does
    // not run into the same refusal.
    auth.normal(FakeAuthRoutes::Endpoint::refresh);
    typeInto(QStringLiteral("emailField"), QStringLiteral("demo@plendix.test"));
    typeInto(QStringLiteral("passwordField"), QStringLiteral("demo"));
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    EXPECT_FALSE(app().session().wasRefused());
}

TEST_F(CallShell, TheCallStateMovesHotKeysLayoutAndSurfaces)
{
    ASSERT_TRUE(signIn());
    RecordingPanel panel;
    app().setFloatingPanel(&panel);
    // With "dock" stored the panel is the surface of a call, as the table below expects; the other
    // stored values follow after it.
    defaults->setValue(CallViewPreference::kKey, QStringLiteral("dock"));

    // Each row gives a state and whether the panel shows beforehand, then the expected hot keys,
    // in-call layout, panel and main window. Only connected registers keys; connecting and
    // reconnecting keep the in-call layout but hold none.
    const struct
    {
        CallState state;
        bool panelBefore;
        const char *hotKeys;
        bool inCall;
        bool panelAfter;
        bool windowAfter;
    } cases[] = {
        {CallState::Kind::connecting, false, "unregister", true, true, false},
        {CallState::Kind::connected, true, "register", true, true, false},
        {CallState::Kind::reconnecting, true, "unregister", true, true, false},
        {CallState::knocking(QStringLiteral("r"), true), false, "unregister", false, false, false},
        // The call ended while the panel showed it: the main window comes back.
        {CallState::Kind::idle, true, "unregister", false, false, true},
        {CallState::failed(CallEndReason::Kind::roomEmpty), true, "unregister", false, false, true},
        // It ended while the main window showed it: nothing comes forward.
        {CallState::Kind::idle, false, "unregister", false, false, false},
    };
    for (const auto &entry : cases) {
        panel.visible = entry.panelBefore;
        // Hidden before each row, so a visible window afterwards was brought forward by this state
        // and is not left over from the row before.
        window().hide();
        // The reaction is called directly, with no real call behind it, so states that are hard to
        // reach in order can be tried one by one.
        app().reactToCallState(entry.state);
        const QString name = entry.state.description();
        EXPECT_EQ(registrationsOf(app().hotKeys()), QString::fromLatin1(entry.hotKeys)) << qPrintable(name);
        EXPECT_EQ(app().mainWindow()->isInCall(), entry.inCall) << qPrintable(name);
        EXPECT_EQ(panel.visible, entry.panelAfter) << qPrintable(name);
        EXPECT_EQ(window().isVisible(), entry.windowAfter) << qPrintable(name);
    }

    // The same connected state gave plain "register" in the table; with the setting on, the keys
    // must now include push to talk.
    app().call()->ownMedia()->deviceSettings().setPushToTalkEnabled(true);
    app().reactToCallState(CallState::Kind::connected);
    EXPECT_EQ(registrationsOf(app().hotKeys()), QStringLiteral("register with push to talk"));

    // The main window is the surface for "window", for any other text and
    // for none.
    for (const QVariant &stored :
         {QVariant(QStringLiteral("window")), QVariant(QStringLiteral("floating")), QVariant()}) {
        defaults->setValue(CallViewPreference::kKey, stored);
        // Starts from the opposite of the expected result, so both checks fail if the reaction
        // does nothing.
        panel.visible = true;
        window().hide();
        app().reactToCallState(CallState::Kind::connecting);
        EXPECT_FALSE(panel.visible) << qPrintable(stored.toString());
        EXPECT_TRUE(window().isVisible()) << qPrintable(stored.toString());
    }
    app().reactToCallState(CallState::Kind::idle);

    // Dismissing the panel must not leave the user without a window, so the main window, hidden by
    // the loop's last step or not, has to be visible afterwards.
    panel.visible = true;
    app().dismissTopMostOverlay();
    EXPECT_FALSE(panel.visible);
    EXPECT_TRUE(window().isVisible());

    // The panel's hot key hides the panel but never every window.
    window().hide();
    // The handler is called as a key press would call it; no key is sent. The first call shows the
    // panel, the second hides it and brings the main window back.
    app().hotKeys().onAction(GlobalHotKeys::Action::toggleFloatingDock);
    EXPECT_TRUE(panel.visible);
    EXPECT_FALSE(window().isVisible()) << "showing the panel leaves the main window as it was";
    app().hotKeys().onAction(GlobalHotKeys::Action::toggleFloatingDock);
    EXPECT_FALSE(panel.visible);
    EXPECT_TRUE(window().isVisible());
    // The panel is a local of this test, while the delegate lives on until TearDown, so it is
    // detached before it goes out of scope.
    app().setFloatingPanel(nullptr);
}

TEST_F(CallShell, ADockCallShowsTheFloatingPanelWhoseFullSizeButtonBringsTheWindowBack)
{
    ASSERT_TRUE(signIn());
    // Stored before the join, because the surface is chosen when the call starts connecting.
    defaults->setValue(CallViewPreference::kKey, QStringLiteral("dock"));
    EXPECT_FALSE(floatingPanelView()) << "made at launch, before any call showed in it";

    ASSERT_TRUE(joinAndConnect(QStringLiteral("Lobby")));
    QQuickView *panel = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // Looked up anew at each check, since the panel does not exist until the call shows it.
        panel = floatingPanelView();
        return panel && panel->isVisible();
    }));
    EXPECT_FALSE(window().isVisible());
    QDir().mkpath(QStringLiteral(PLENDIX_SCREENS_DIR));
    EXPECT_TRUE(panel->grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/CallShell-floating-panel.png")));

    QObject *pills = panel->rootObject()->property("pills").value<QObject *>();
    ASSERT_TRUE(pills);
    // Calls the pill's function by name instead of clicking. It runs within this line, so its
    // effects are checked without waiting.
    QMetaObject::invokeMethod(pills, "pressFullSize");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(window().isVisible());
    // The button also changes the stored choice, so the next call would start in the main window.
    EXPECT_EQ(defaults->value(CallViewPreference::kKey).toString(), QStringLiteral("window"));

    await(app().leaveCall());
}

// An X11 desktop without a compositing manager shows a window's see-through
// pixels as black: there the panel paints itself whole, and it turns
// see-through once a manager starts. Runs on an X server of its own.
TEST_F(CallShell, TheFloatingPanelIsSolidWithoutACompositorAndSeeThroughWithOne)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "compositing managers are a matter of X11 desktops";
    }
    ASSERT_TRUE(signIn());
    defaults->setValue(CallViewPreference::kKey, QStringLiteral("dock"));
    ASSERT_TRUE(joinAndConnect(QStringLiteral("Lobby")));
    QQuickView *panel = nullptr;
    ASSERT_TRUE(waitFor([&] {
        panel = floatingPanelView();
        // Exposed as well as visible, because the pixels are read from the window next.
        return panel && panel->isVisible() && QTest::qWaitForWindowExposed(panel);
    }));
    QDir().mkpath(QStringLiteral(PLENDIX_SCREENS_DIR));
    // A corner lies outside every bubble and pill.
    const auto corner = [&] { return panel->grabWindow().pixelColor(3, 3); };
    const QColor surface = drawingColor(Tokens::Colors::surface);

    // The solid state is checked first: a corner showing the surface colour proves that the panel
    // painted its background there, not only its pills.
    ASSERT_TRUE(waitFor([&] { return corner() == surface; })) << qPrintable(corner().name(QColor::HexArgb));
    EXPECT_TRUE(panel->grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/CallShell-floating-panel-solid.png")));

    // The double acts as the desktop's manager for as long as it exists. The panel is already on
    // screen, so it has to notice the change while it runs.
    auto manager = std::make_unique<CompositingManagerDouble>();
    ASSERT_TRUE(waitFor([&] { return corner().alpha() == 0; })) << qPrintable(corner().name(QColor::HexArgb));
    EXPECT_TRUE(
        panel->grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/CallShell-floating-panel-see-through.png")));

    // Ending the manager checks the way back: the same panel must turn solid again.
    manager.reset();
    ASSERT_TRUE(waitFor([&] { return corner() == surface; })) << qPrintable(corner().name(QColor::HexArgb));
    await(app().leaveCall());
}

TEST_F(CallShell, PresenceEventsReachTheChatOnlyForTheCallsRoom)
{
    ASSERT_TRUE(signIn());
    const QString lobby = roomId(QStringLiteral("Lobby"));
    const QString design = roomId(QStringLiteral("Design"));
    // Taken before the join and read throughout, so the test relies on the call keeping one chat
    // log.
    ChatLog &chat = *app().call()->chat();

    // Not in a call: nothing lands.
    send(QStringLiteral("message:new"), chatMessage(QStringLiteral("m0"), lobby, QStringLiteral("early")));
    // The lock serves as the later event: when it has arrived, the message sent before it has been
    // handled and dropped.
    send(QStringLiteral("room:lock"),
         QJsonObject {{QStringLiteral("roomId"), design}, {QStringLiteral("locked"), true}});
    ASSERT_TRUE(waitFor([&] { return app().presence()->lockedRooms().contains(design); }));
    EXPECT_TRUE(chat.messages().isEmpty());

    ASSERT_TRUE(joinAndConnect(QStringLiteral("Lobby")));

    // The message for Design goes first. Once m1 has landed, m2 has been handled too, and a log of
    // one entry shows that it was turned away.
    send(QStringLiteral("message:new"), chatMessage(QStringLiteral("m2"), design, QStringLiteral("elsewhere")));
    send(QStringLiteral("message:new"), chatMessage(QStringLiteral("m1"), lobby, QStringLiteral("hello")));
    ASSERT_TRUE(waitFor([&] { return !chat.messages().isEmpty(); }));
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages().first().id, QStringLiteral("m1"));
    EXPECT_EQ(chat.unreadCount(), 1);

    // Three typing events: another room, the user's own, and a colleague in this room. Only the
    // last may count, and it comes last so that its arrival settles the other two.
    send(QStringLiteral("chat:typing"), typing(design, QStringLiteral("u-mira")));
    send(QStringLiteral("chat:typing"), typing(lobby, kDemoUser));
    send(QStringLiteral("chat:typing"), typing(lobby, QStringLiteral("u-mira")));
    ASSERT_TRUE(waitFor([&] { return !chat.typing().isEmpty(); }));
    EXPECT_EQ(chat.typing().size(), 1);
    EXPECT_TRUE(chat.typing().contains(QStringLiteral("u-mira")));

    send(QStringLiteral("chat:cleared"), QJsonObject {{QStringLiteral("roomId"), design}});
    send(QStringLiteral("message:new"), chatMessage(QStringLiteral("m3"), lobby, QStringLiteral("again")));
    // Waits for any change from 1, not for 2, so that a log wrongly emptied by the clear for
    // Design can end the wait at 0 and fail the check below. The right course is 1 to 2, as m3
    // joins m1.
    ASSERT_TRUE(waitFor([&] { return chat.messages().size() != 1; }));
    EXPECT_EQ(chat.messages().size(), 2);
    send(QStringLiteral("chat:cleared"), QJsonObject {{QStringLiteral("roomId"), lobby}});
    ASSERT_TRUE(waitFor([&] { return chat.messages().isEmpty(); }));

    // The other direction: the user's own typing goes out over presence, once and for the room of
    // the call.
    app().call()->messages()->noteLocalTyping();
    ASSERT_TRUE(waitFor([&] { return presenceRoomsOf(QStringLiteral("chat:typing")) == QStringList {lobby}; }));
}

TEST_F(CallShell, NotificationClicksOpenTheChatOfTheCallOrTheMainWindowAndTheTranscripts)
{
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(joinAndConnect(QStringLiteral("Lobby")));
    // Set to "dock" and the window hidden, so the click on the notification has to change the
    // stored choice and bring the window back by itself.
    defaults->setValue(CallViewPreference::kKey, QStringLiteral("dock"));
    window().hide();
    app().notifications().onOpenChat();
    EXPECT_FALSE(app().call()->messages()->isChatRequested()) << "the call view took the request";
    EXPECT_EQ(defaults->value(CallViewPreference::kKey).toString(), QStringLiteral("window"));
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(waitFor([&] {
        QQuickItem *chat = item(QStringLiteral("chatPanel"));
        return chat && chat->isVisible();
    }));

    await(app().leaveCall());
    // Starts the second half from a known value: outside a call no view would take up a request,
    // so the click must not leave one pending.
    app().call()->messages()->setChatRequested(false);
    window().hide();
    app().notifications().onOpenChat();
    EXPECT_FALSE(app().call()->messages()->isChatRequested());
    EXPECT_TRUE(window().isVisible());

    // The id holds a space, slashes and dots to show that it stays one segment of the path: the
    // space becomes %20 and each slash %2F, so ".." does not act as a step up.
    app().notifications().onOpenTranscripts(QStringLiteral("w 1/../x"));
    ASSERT_EQ(openedURLs.size(), 1);
    EXPECT_TRUE(openedURLs.first()
                    .toString(QUrl::FullyEncoded)
                    .endsWith(QStringLiteral("/workspaces/w%201%2F..%2Fx/transcripts")))
        << qPrintable(openedURLs.first().toString());
    EXPECT_TRUE(openedURLs.first().toString().startsWith(AppEnvironment::webBaseURL().toString()));
}

TEST_F(CallShell, QuittingDuringACallLeavesTheRoomClosesPresenceAndEndsWithinTheBound)
{
    ASSERT_TRUE(signIn());
    const QString lobby = roomId(QStringLiteral("Lobby"));
    ASSERT_TRUE(joinAndConnect(QStringLiteral("Lobby")));
    // Waits until presence has entered the room. Otherwise the missing leave at the end could
    // merely mean that the user had never entered.
    ASSERT_TRUE(waitFor([&] { return presenceRoomsOf(QStringLiteral("enter")) == QStringList {lobby}; }));
    ASSERT_TRUE(isInMediaRoom(lobby));

    QElapsedTimer clock;
    clock.start();
    app().requestQuit();
    // A second request while the first is under way must neither restart the quit nor end the
    // process twice.
    app().requestQuit();
    ASSERT_TRUE(waitFor([&] { return terminations > 0; }));
    // The two bounds add up, as the quit may spend time on leaving the call and on the keychain.
    EXPECT_LT(clock.elapsed(), (AppDelegate::kQuitLeaveBound + AppDelegate::kQuitKeychainBound).count());
    // Leaves time for a second termination to show before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(isInMediaRoom(lobby));
    // Presence ends by closing its connection, which is why no leave frame is expected.
    EXPECT_EQ(service.presence().openConnectionCount(), 0);
    EXPECT_TRUE(presenceRoomsOf(QStringLiteral("leave")).isEmpty());
}

TEST_F(CallShell, AMediaServerThatNeverConfirmsTheLeaveHoldsTheQuitOnlyUntilTheBound)
{
    Gate gate;
    LoopbackMediaHub *media = &hub;
    // Set before signIn, because the launch inside it copies the maker.
    makeMediaRoom
        = [media, &gate](const MediaRoomOptions &, LocalMedia &) { return std::make_unique<StuckRoom>(media, &gate); };
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(joinAndConnect(QStringLiteral("Lobby")));

    QElapsedTimer clock;
    clock.start();
    app().requestQuit();
    // The room does not confirm its leave before the gate opens below, so the process can end here
    // only because the bound ran out.
    ASSERT_TRUE(waitFor([&] { return terminations > 0; }));
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), AppDelegate::kQuitLeaveBound.count() * 9 / 10);
    // The upper limit shows that the quit went on once the leave's bound had passed and did not
    // wait for the room.
    EXPECT_LT(clock.elapsed(), (AppDelegate::kQuitLeaveBound + AppDelegate::kQuitKeychainBound).count());
    EXPECT_EQ(service.presence().openConnectionCount(), 0);
    // Lets the suspended disconnect run to its end while the gate and the hub still exist; the
    // short wait gives the event loop time for it.
    emit gate.opened();
    QTest::qWait(50);
}

TEST_F(CallShell, QuittingWhileKnockingOrAfterAFailureEndsAtOnceWithoutALeave)
{
    ASSERT_TRUE(signIn());
    app().rootViewModel()->openRoom(roomId(QStringLiteral("Focus room")));
    // A knock has no media room to leave, so the quit has nothing to wait for.
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::knocking; }));
    QElapsedTimer clock;
    clock.start();
    app().requestQuit();
    ASSERT_TRUE(waitFor([&] { return terminations == 1; }));
    // "At once" is measured against the bound a leave would be given: a busy
    // machine may take a second to quit, never three without a wait.
    EXPECT_LT(clock.elapsed(), AppDelegate::kQuitLeaveBound.count());
    EXPECT_EQ(service.presence().openConnectionCount(), 0);
    EXPECT_TRUE(presenceRoomsOf(QStringLiteral("leave")).isEmpty());

    // The next start restores the sign-in.
    launch();
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == 5; }));
    const QString design = roomId(QStringLiteral("Design"));
    // Scripted before the room is opened, so the request for the grant meets the 500 and the call
    // ends as failed instead of connecting.
    service.script("POST", QStringLiteral("/rooms/%1/livekit-token").arg(design),
                   FakeResponse::json(500, R"({"error":"the service is down"})"));
    app().rootViewModel()->openRoom(design);
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::failed; }));
    capture(QStringLiteral("failed"));
    captureMenu(QStringLiteral("failed"));
    // The same clock measures the second quit from zero.
    clock.restart();
    app().requestQuit();
    // The counter belongs to the harness and runs on across launches, so the second program's end
    // makes it 2.
    ASSERT_TRUE(waitFor([&] { return terminations == 2; }));
    EXPECT_LT(clock.elapsed(), AppDelegate::kQuitLeaveBound.count());
    EXPECT_FALSE(isInMediaRoom(design));
}

TEST_F(CallShell, AMediaEngineThatCannotBeLoadedTurnsTheJoinAway)
{
    // Set before signIn, as launch reads it. The path names no library, and the sign-in still
    // succeeds because an engine is needed only for the join.
    makeMediaEngine = [](DeviceSource &devices) {
        return MediaEngine::loadFrom(QStringLiteral("/nonexistent/libplendix_livekit_engine.so"), devices);
    };
    ASSERT_TRUE(signIn());
    const QString lobby = roomId(QStringLiteral("Lobby"));
    app().rootViewModel()->openRoom(lobby);
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::failed; }));
    // The reason is read only after the failed state has been reached.
    EXPECT_EQ(app().call()->state().reason()->kind(), CallEndReason::Kind::couldNotJoin);
    EXPECT_FALSE(isInMediaRoom(lobby));
    capture(QStringLiteral("no-media-engine"));
}

TEST_F(CallShell, TheMenuJoinsARoomClosesTheRoomsDuringTheCallLeavesAndQuits)
{
    ASSERT_TRUE(signIn());
    MenuBarController &menuBar = *app().menuBar();
    // Room entries carry their occupants and locks in their text.
    const auto entryFor = [&](MenuEntry::Action action, const QString &argument) {
        // Built from the present state at each call, so an entry reflects the call as it stands.
        // It is matched by action and argument, not by its text.
        for (const MenuEntry &entry : MenuBarItems::build(menuBar.currentState(), app().localization())) {
            if (entry.action == action && entry.argument == argument) {
                return entry;
            }
        }
        // ADD_FAILURE fails the test but lets the lambda go on to return a value; an ASSERT would
        // need a function returning void.
        ADD_FAILURE() << "no entry for " << qPrintable(argument);
        return MenuEntry {};
    };
    const QString design = roomId(QStringLiteral("Design"));
    menuBar.perform(entryFor(MenuEntry::Action::joinRoom, design));
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; }));
    EXPECT_EQ(app().call()->lastRequestedRoomId(), std::optional(design));

    // Brings the menu's actions up to date with the running call before they are read.
    menuBar.rebuild();
    QStringList rooms;
    for (const QAction *action : menuBar.menu()->actions()) {
        if (action->text().startsWith(QLatin1String("Lobby")) || action->text().startsWith(QLatin1String("Design"))) {
            // Cuts each text down to its first word and adds the entry's state, so a disabled,
            // checked entry for Design reads "Design closed ✓" whatever occupants its text lists.
            rooms.append(action->text().section(QLatin1Char(' '), 0, 0) + (action->isEnabled() ? "" : " closed")
                         + (action->isChecked() ? " ✓" : ""));
        }
    }
    // The room order follows occupancy, which the call itself changes.
    rooms.sort();
    EXPECT_EQ(rooms, (QStringList {"Design closed ✓", "Lobby closed"}));

    // Leaving and quitting concern no particular room, so their entries are found with an empty
    // argument.
    menuBar.perform(entryFor(MenuEntry::Action::leaveCall, QString()));
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::idle; }));
    ASSERT_TRUE(waitFor([&] { return presenceRoomsOf(QStringLiteral("leave")) == QStringList {design}; }));

    menuBar.perform(entryFor(MenuEntry::Action::quit, QString()));
    ASSERT_TRUE(waitFor([&] { return terminations == 1; }));
}

// The restart an update offers is the user's, never the updater's: it takes
// the one road out, and a call it would cut holds it until the call ends.
TEST_F(CallShell, RestartingToUpdateQuitsTheOrdinaryWayOnceTheCallHasEnded)
{
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(joinAndConnect(QStringLiteral("Lobby")));
    app().restartToUpdate();
    // Checked right after the request: during the call it is only remembered, and no quit has
    // begun.
    EXPECT_FALSE(app().isQuitting());
    EXPECT_EQ(terminations, 0);

    await(app().leaveCall());
    // No second request is made. The end of the call sets off the quit, which has already begun
    // when the leave returns.
    EXPECT_TRUE(app().isQuitting());
    ASSERT_TRUE(waitFor([&] { return terminations == 1; }));
    // Presence is closed as in any other quit, which shows that the restart takes the same way
    // out.
    EXPECT_EQ(service.presence().openConnectionCount(), 0);
}

#include "CallShellTest.moc"
