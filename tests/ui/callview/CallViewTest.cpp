/*
 * Runs the real call view offscreen against calls held over a loopback hub, and checks what is
 * shown, where it lies and what a click does. Ada's session, or another one, is handed to the QML
 * root as its session property; the root's CallViewModel turns it into grid sizes, notices and the
 * chat's state, which the tests read beside the items themselves. Changes are made at the far end,
 * by guests joining, metadata or a dropped connection, and reach the view through the session.
 * They may arrive later, so a test waits for the session's state, lets the scene settle, and then
 * looks.
 */
#include "call/ParticipantMenuModel.h"
#include "platform/capture/SyntheticCaptureSource.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "roomaudio/FakeEars.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"
#include "roomaudio/SmartRoomAudioPayload.h"
#include "support/LoopbackMediaRoom.h"
#include "support/LoopbackMediaToken.h"
#include "support/ManualClock.h"
#include "ui/callview/CallViewModel.h"
#include "ui/callwindow/AdaAndBoInACall.h"
#include "ui/callwindow/ParticipantBubbleActions.h"
#include "ui/kit/QmlScene.h"

#include <QDir>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <list>
#include <memory>
#include <set>

// Registers the statically linked modules so that the scene's imports can find them. The macros
// stay outside the unnamed namespace because they declare functions that the plugins define
// globally.
Q_IMPORT_QML_PLUGIN(Plendix_KitPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_BubblesPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_ShareStagePlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallWindowPlugin)
Q_IMPORT_QML_PLUGIN(Plendix_CallViewPlugin)

namespace {

constexpr QSize kWindow {1184, 668};
constexpr QSize kSmallestWindow {880, 560};

// Reconnecting wins over a recording, while merely connecting does not: the recording shows there
// as it does in a connected call.
TEST(CallViewModel, TheReconnectingBannerTakesTheRecordingIndicatorsPlace)
{
    using Lead = CallViewModel::LeadNotice;
    using Kind = CallState::Kind;
    EXPECT_EQ(CallViewModel::leadNoticeFor(Kind::connected, false), Lead::none);
    EXPECT_EQ(CallViewModel::leadNoticeFor(Kind::connected, true), Lead::recording);
    EXPECT_EQ(CallViewModel::leadNoticeFor(Kind::connecting, true), Lead::recording);
    EXPECT_EQ(CallViewModel::leadNoticeFor(Kind::reconnecting, true), Lead::reconnecting);
    EXPECT_EQ(CallViewModel::leadNoticeFor(Kind::reconnecting, false), Lead::reconnecting);
}

// The call view in a window of the main window's usual size, showing Ada's
// call with Bo; guests without a call engine of their own join as bare media
// rooms to make the party larger.
class CallViewScene : public AdaAndBoInACall
{
protected:
    // The base class sets up the call first, since the view is given Ada's session. A fatal
    // failure there returns from its own SetUp alone, hence the check before going on.
    void SetUp() override
    {
        AdaAndBoInACall::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        scene = std::make_unique<QmlScene>(QStringLiteral("import QtQuick\nimport Plendix.CallView\nCallView {}"),
                                           kWindow, QStringList {QStringLiteral("qrc:/qt/qml")});
        ASSERT_TRUE(scene->root()) << scene->errors().toStdString();
        scene->root()->setProperty("session", QVariant::fromValue(&ada()));
        view = scene->root()->property("view").value<CallViewModel *>();
        ASSERT_TRUE(view);
    }

    // The order matters. The scene goes first because its items and view model point at the
    // sessions; the guests leave while the hub still exists; the warned session goes before the
    // coordinator it was given is stopped; the call itself comes last.
    void TearDown() override
    {
        scene.reset();
        guests.clear();
        warned.reset();
        coordinator.stop();
        AdaAndBoInACall::TearDown();
    }

    // Makes the party that large, Ada and Bo included.
    void partyOf(int size)
    {
        // A party of one is Ada alone, so Bo's session is ended.
        if (size < 2) {
            bo.reset();
        }
        // Numbering goes on from the present size, which keeps identities distinct: from one
        // person, a party of four adds guests 1 to 3. Guests are not removed here, so later calls
        // in a test must ask for larger parties.
        for (int guest = static_cast<int>(ada().roster()->participants().size()); guest < size; ++guest) {
            auto &room = guests.emplace_back(std::make_unique<LoopbackMediaRoom>(&hub));
            const QString name = QStringLiteral("Guest %1").arg(guest);
            await(room->connectToRoom(LoopbackMediaHub::address(roomId),
                                      LoopbackMediaToken {QStringLiteral("guest-%1").arg(guest), name}.encoded()));
        }
        // The guests have joined by now, but Ada's roster learns of it in its own time.
        ASSERT_TRUE(waitUntil([&] { return ada().roster()->participants().size() == size; }));
        scene->settle();
    }

    QList<QQuickItem *> shownBubbles() const
    {
        QList<QQuickItem *> shown;
        collectShownBubbles(scene->root(), shown);
        return shown;
    }

    // Delegates hang in the item tree, not among the root's QObject children.
    static void collectShownBubbles(QQuickItem *parent, QList<QQuickItem *> &shown)
    {
        // A hidden item is skipped with everything below it, so bubbles in a field that a share
        // has replaced are not counted.
        for (QQuickItem *child : parent->childItems()) {
            if (!child->isVisible()) {
                continue;
            }
            if (child->objectName().startsWith(QStringLiteral("bubble:"))) {
                shown.append(child);
            }
            collectShownBubbles(child, shown);
        }
    }

    QQuickItem *bubbleOf(const QString &identity) const { return scene->item(QStringLiteral("bubble:") + identity); }

    // The item of that objectName inside one participant's bubble.
    QQuickItem *partOf(const QString &identity, const QString &name) const
    {
        // Parts such as faceVideo bear the same name in every bubble, so the search starts from
        // the one bubble. Without a bubble the answer is null.
        QQuickItem *bubble = bubbleOf(identity);
        return bubble ? bubble->findChild<QQuickItem *>(name) : nullptr;
    }

    // False both for a hidden item and for one that does not exist.
    bool isShown(const char *name) const
    {
        QQuickItem *item = scene->item(QString::fromLatin1(name));
        return item && item->isVisible();
    }

    void save(const QString &name)
    {
        scene->settle();
        const QString path = QDir(QStringLiteral(PLENDIX_SCREENS_DIR)).filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(scene->window().grabWindow().save(path));
    }

    // The root gets its size along with the window, because the layout and isFullyIn go by the
    // root's width.
    void resizeTo(QSize size)
    {
        scene->window().resize(size);
        scene->root()->setSize(size);
        scene->settle();
    }

    // Brings items with different parents into the same coordinates, so their rectangles can be
    // compared.
    static QRectF sceneRect(const QQuickItem *item) { return item->mapRectToScene(item->boundingRect()); }

    // The panel is visible from the start of its slide; it has arrived once its right edge meets
    // the root's right edge.
    bool isFullyIn(const QQuickItem *chat) const
    {
        return chat->isVisible() && chat->x() == scene->root()->width() - chat->width();
    }

    // Bo's call again, now on a computer whose smart room audio finds Ada on
    // the same network: the call view shows that call and its same-room
    // notice. False when the warning never comes.
    bool showBoWarnedOfTheSameRoom()
    {
        // The old session must end first, as the new one joins with the same token and so as the
        // same person.
        bo.reset();
        warned = engineFor(QStringLiteral("tok-bo"), nullptr, &coordinator);
        if (!await(warned->join(roomId))) {
            return false;
        }
        // The same group on both participants is what puts the two computers on one network.
        const QString office = QStringLiteral(R"({"networkGroupId":"office"})");
        hub.setParticipantMetadata(roomId, adaId, office);
        hub.setParticipantMetadata(roomId, boId, office);
        // Ada's computer says it plays the call on its loudspeaker.
        const SmartRoomAudioPayload loudspeaker {SmartRoomAudioPayload::DeviceState {OutputDeviceKind::speakers}};
        hub.sendData(roomId, {loudspeaker.encoded(), QStringLiteral("smart-room-audio"), adaId, true});
        // From here on the view shows Bo's side, so tests must read the warned session's roster,
        // not Ada's.
        scene->root()->setProperty("session", QVariant::fromValue(warned.get()));
        return waitUntil(
            [&] { return coordinator.warning().has_value() && warned->roster()->participants().size() == 2; });
    }

    // The object names of the dock's controls. Not every session shows them all: a test must
    // either arrange for them or skip the hidden ones.
    static inline const QStringList kDockControls {QStringLiteral("microphoneControl"), QStringLiteral("cameraControl"),
                                                   QStringLiteral("shareControl"),      QStringLiteral("handControl"),
                                                   QStringLiteral("reactControl"),      QStringLiteral("chatControl"),
                                                   QStringLiteral("lockControl"),       QStringLiteral("peopleCount"),
                                                   QStringLiteral("switchControl"),     QStringLiteral("leaveControl")};

    FakeEars ears;
    ManualClock roomAudioTime;
    // Built from the ears and the clock, so it must be declared after them; the warned session
    // below uses it and is declared later for the same reason.
    SmartRoomAudioCoordinator coordinator {ears, roomAudioTime.clock()};
    std::unique_ptr<CallSession> warned;
    std::unique_ptr<QmlScene> scene;
    // Belongs to the scene and is of no use once the scene is gone.
    CallViewModel *view = nullptr;
    std::list<std::unique_ptr<LoopbackMediaRoom>> guests;
};

// The height decides the side in these four cases, and the result is rounded down. Five people get
// three rows: (668 - 150 - 96) / 3 = 140.67, so 140, where the width would allow 362. For four
// rows it is (668 - 150 - 120) / 4 = 99.5, so 99.
TEST_F(CallViewScene, TheGridIsShapedForThePartyAndCentredAboveTheDock)
{
    struct Case
    {
        int party;
        int columns;
        int rows;
        double side;
        int rowsFilled;
    };
    // 1184 × 668: (668 − 150 − 24 × (R + 1)) / R against (1184 − 24 × (C + 1)) / C.
    for (const Case &expected :
         {Case {1, 1, 1, 470, 1}, Case {4, 2, 2, 223, 2}, Case {5, 3, 3, 140, 2}, Case {17, 4, 4, 99, 4}}) {
        SCOPED_TRACE(expected.party);
        partyOf(expected.party);
        EXPECT_EQ(view->columns(), expected.columns);
        EXPECT_EQ(view->rows(), expected.rows);
        EXPECT_EQ(view->side(), expected.side);
        const QList<QQuickItem *> bubbles = shownBubbles();
        // A page holds 16 bubbles, so the party of 17 shows one fewer than it has people.
        ASSERT_EQ(bubbles.size(), std::min(expected.party, 16));
        // Bubbles in one row share their top, so the number of different tops is the number of
        // rows in use. Five people fill two of their three rows.
        std::set<qreal> rowTops;
        for (QQuickItem *bubble : bubbles) {
            rowTops.insert(bubble->y());
            EXPECT_EQ(bubble->width(), expected.side);
            EXPECT_LE(bubble->y() + bubble->height(), kWindow.height() - 120 + 0.5) << "the dock's band stays free";
        }
        EXPECT_EQ(rowTops.size(), expected.rowsFilled);
        save(QStringLiteral("callview-party-%1").arg(expected.party));
    }
    ASSERT_EQ(ada().roster()->participants().size(), 17);
    EXPECT_EQ(bubbleOf(ada().roster()->participants().at(16).id), nullptr)
        << "the seventeenth waits for a page, and has no bubble until it is shown";
}

TEST_F(CallViewScene, OnePersonIsOneLargeBubbleInTheMiddle)
{
    partyOf(1);
    QQuickItem *own = bubbleOf(ada().roster()->participants().first().id);
    ASSERT_TRUE(own);
    // Centred across the window: (1184 - 470) / 2 = 357. The bubble ends at 54 + 470 = 524, above
    // the dock's band, which begins at 548.
    EXPECT_EQ(own->position(), QPointF(357, 54));
    EXPECT_EQ(own->width(), 470);
}

// The session here has not joined a room, so there is no participant to draw, yet a chat request
// must still open the panel.
TEST_F(CallViewScene, AnEmptyCallStillHasItsDockAndChat)
{
    std::unique_ptr<CallSession> idle = engineFor(QStringLiteral("tok-ada"));
    scene->root()->setProperty("session", QVariant::fromValue(idle.get()));
    scene->settle();
    EXPECT_TRUE(shownBubbles().isEmpty());
    EXPECT_TRUE(isShown("callDock"));
    idle->messages()->setChatRequested(true);
    EXPECT_TRUE(view->isChatOpen());
    // The idle session dies with this function, before TearDown removes the scene, so the view
    // must let go of it here.
    scene->root()->setProperty("session", QVariant::fromValue(&ada()));
}

TEST_F(CallViewScene, AShareReplacesTheFieldUntilItEnds)
{
    LoopbackMediaRoom &guest = *guests.emplace_back(std::make_unique<LoopbackMediaRoom>(&hub));
    await(guest.connectToRoom(LoopbackMediaHub::address(roomId), LoopbackMediaToken {"guest", "Guest"}.encoded()));
    MediaVideoTrack screen {"screen-share-guest", MediaTrackSource::screenShare};
    const MediaTrackPublication published = await(guest.publishVideoTrack(&screen, {}));
    ASSERT_TRUE(waitUntil([&] { return !ada().roster()->screenShares().isEmpty(); }));
    // The stage is given one frame, so that there is a picture of the screen to lay out and save.
    QImage desktop(1280, 720, QImage::Format_RGB32);
    desktop.fill(QColor(40, 60, 90));
    screen.pushFrame(desktop);
    scene->settle();

    EXPECT_TRUE(isShown("shareStage"));
    EXPECT_FALSE(isShown("bubbleField"));
    const QList<QQuickItem *> inRail = shownBubbles();
    // Ada, Bo and the guest. The field's own bubbles are hidden with it, so these are the ones in
    // the rail.
    ASSERT_EQ(inRail.size(), 3) << "everyone stands in the rail beside the stage";
    EXPECT_EQ(inRail.first()->width(), 90);
    save(QStringLiteral("callview-share"));

    await(guest.unpublishTrack(published.sid));
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->screenShares().isEmpty(); }));
    scene->settle();
    EXPECT_FALSE(isShown("shareStage"));
    EXPECT_TRUE(isShown("bubbleField"));
    EXPECT_EQ(shownBubbles().size(), 3);
}

TEST_F(CallViewScene, ReconnectingHidesTheRecordingUntilTheCallIsBack)
{
    const QJsonObject recording {{QStringLiteral("recording"), true},
                                 {QStringLiteral("startedByName"), QStringLiteral("Bo")}};
    // The recording reaches the call as JSON in the room's metadata, in the way another computer's
    // change would.
    hub.setRoomMetadata(roomId, QString::fromUtf8(QJsonDocument(recording).toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(waitUntil([&] { return ada().recordingAndLock()->isRecording(); }));
    scene->settle();
    EXPECT_TRUE(isShown("recordingIndicator"));
    EXPECT_FALSE(isShown("reconnectingBanner"));

    // The recording goes on while Ada is cut off. Its indicator must come back after the
    // reconnection without the metadata being sent again.
    hub.dropConnection(roomId, adaId);
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::reconnecting; }));
    scene->settle();
    EXPECT_TRUE(isShown("reconnectingBanner"));
    EXPECT_FALSE(isShown("recordingIndicator"));
    save(QStringLiteral("callview-reconnecting"));

    hub.restoreConnection(roomId, adaId);
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
    scene->settle();
    EXPECT_FALSE(isShown("reconnectingBanner"));
    EXPECT_TRUE(isShown("recordingIndicator"));
}

TEST_F(CallViewScene, ADeviceNoticeAndAShareErrorBothShowTheDeviceFirst)
{
    // The microphone is switched off and on around the change, so that it is opened anew with an
    // id no device has; that raises the notice.
    await(ada().ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));
    ada().ownMedia()->deviceSettings().setMicrophoneId(QStringLiteral("unplugged-mic"));
    await(ada().ownMedia()->setMicrophone(true, CallOwnMedia::SwitchedBy::user));
    ASSERT_FALSE(ada().ownMedia()->deviceNotice().isEmpty());
    auto source = std::make_unique<SyntheticCaptureSource>();
    // The failure and the picker's answer are prepared first, because the source is then handed
    // over to the publisher. The choice succeeds and the capture's start is what fails.
    source->startFailure = QStringLiteral("capture refused");
    source->queueChoice({.target = CaptureTarget {.id = "screen-1", .size = QSize(640, 360)}});
    ada().sharePublisher()->setCaptureSource(std::move(source));
    ada().sharePublisher()->presentPicker();
    ASSERT_TRUE(waitUntil([&] { return !ada().sharePublisher()->lastErrorText().isEmpty(); }));
    scene->settle();

    QQuickItem *device = scene->item(QStringLiteral("deviceNotice"));
    QQuickItem *share = scene->item(QStringLiteral("shareErrorNotice"));
    ASSERT_TRUE(device->isVisible());
    ASSERT_TRUE(share->isVisible());
    EXPECT_EQ(device->property("text").toString(), ada().ownMedia()->deviceNotice());
    EXPECT_EQ(share->property("text").toString(), ada().sharePublisher()->lastErrorText());
    // The smaller y is the higher place, so the device notice stands above the share error.
    EXPECT_LT(device->y(), share->y());
    save(QStringLiteral("callview-notices"));
}

// The request is a flag that the view takes: it opens the chat and lowers the flag at once. That
// must also happen when the chat is open already, or the next request would not be noticed.
TEST_F(CallViewScene, AChatRequestOpensTheChatAndIsTakenBack)
{
    EXPECT_FALSE(isShown("chatPanel"));
    ada().messages()->setChatRequested(true);
    EXPECT_TRUE(view->isChatOpen());
    EXPECT_FALSE(ada().messages()->isChatRequested());
    // The model is open immediately, but the panel still has to slide in, so its final place is
    // waited for.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *chat = scene->item(QStringLiteral("chatPanel"));
        return chat->isVisible() && chat->x() == kWindow.width() - chat->width();
    }));
    save(QStringLiteral("callview-chat"));

    ada().messages()->setChatRequested(true);
    EXPECT_TRUE(view->isChatOpen()) << "an open chat stays open";
    EXPECT_FALSE(ada().messages()->isChatRequested());

    scene->click(scene->item(QStringLiteral("closeChat")));
    EXPECT_FALSE(view->isChatOpen());
    ASSERT_TRUE(waitUntil([&] { return !isShown("chatPanel"); }));
}

TEST_F(CallViewScene, AtTheSmallestWindowTheOpenChatLeavesEveryDockControlInSight)
{
    resizeTo(kSmallestWindow);
    // The control for switching is among those that must be in sight, so switching has to be on
    // offer.
    scene->root()->setProperty("canSwitchToFloating", true);
    ada().messages()->setChatRequested(true);
    QQuickItem *chat = scene->item(QStringLiteral("chatPanel"));
    ASSERT_TRUE(waitUntil([&] { return isFullyIn(chat); }));
    scene->settle();
    save(QStringLiteral("callview-chat-smallest"));

    const QRectF window(QPointF(0, 0), QSizeF(kSmallestWindow));
    for (const QString &name : kDockControls) {
        QQuickItem *control = scene->item(name);
        ASSERT_TRUE(control && control->isVisible()) << qPrintable(name);
        const QRectF box = sceneRect(control);
        EXPECT_TRUE(window.contains(box)) << qPrintable(name) << " lies outside the window";
        EXPECT_FALSE(box.intersects(sceneRect(chat))) << qPrintable(name) << " lies under the chat panel";
    }
    for (QQuickItem *bubble : shownBubbles()) {
        // Half a pixel is allowed for rounding in the layout.
        EXPECT_LE(bubble->mapRectToScene(bubble->boundingRect()).right(), chat->x() + 0.5) << "the field is beside it";
    }
}

// The pointer that opened the chat stays on the chat control while the panel
// slides in: a second click there closes the chat again and never lands on
// Leave, whatever the window's width and the controls the dock shows (Bo's
// has neither the lock nor the recording, so Leave sits nearer the chat).
TEST_F(CallViewScene, OpeningTheChatMovesNoDockControl)
{
    struct Case
    {
        const char *whose;
        CallSession *session;
        QSize size;
    };
    scene->root()->setProperty("canSwitchToFloating", true);
    for (const Case &each :
         {Case {"Ada", &ada(), kWindow}, Case {"Ada", &ada(), kSmallestWindow}, Case {"Bo", bo.get(), kWindow}}) {
        SCOPED_TRACE(std::string(each.whose) + " at " + std::to_string(each.size.width()));
        scene->root()->setProperty("session", QVariant::fromValue(each.session));
        resizeTo(each.size);
        // Just the controls this session shows are noted, since Bo's dock lacks some of them.
        QHash<QString, QRectF> before;
        for (const QString &name : kDockControls) {
            if (scene->item(name)->isVisible()) {
                before.insert(name, sceneRect(scene->item(name)));
            }
        }
        // Taken once and used for both clicks, as a hand that does not move would; looking the
        // control up again would hide a shift.
        const QPoint pointer = scene->centreOf(scene->item(QStringLiteral("chatControl")));
        scene->clickAt(pointer);
        ASSERT_TRUE(view->isChatOpen());
        QQuickItem *chat = scene->item(QStringLiteral("chatPanel"));
        ASSERT_TRUE(waitUntil([&] { return isFullyIn(chat); }));
        save(QStringLiteral("callview-chat-opened-by-pointer-%1-%2")
                 .arg(QLatin1String(each.whose))
                 .arg(each.size.width()));

        for (auto control = before.cbegin(); control != before.cend(); ++control) {
            EXPECT_EQ(sceneRect(scene->item(control.key())), control.value()) << qPrintable(control.key()) << " moved";
        }
        EXPECT_FALSE(sceneRect(scene->item(QStringLiteral("leaveControl"))).contains(pointer));
        // Made after the first click, so it counts what the second one causes. The signal is named
        // as text because it is declared in QML and has no C++ member to point to.
        QSignalSpy leaving(scene->root(), SIGNAL(leaveRequested()));
        scene->clickAt(pointer);
        EXPECT_FALSE(view->isChatOpen()) << "the second click closed the chat";
        EXPECT_EQ(leaving.size(), 0) << "the second click left the call";
        // Changes nothing when the click did close the chat; otherwise it lets the next case begin
        // with a closed one.
        view->setChatOpen(false);
        ASSERT_TRUE(waitUntil([&] { return !isShown("chatPanel"); }));
    }
}

// The notices push the field and the stage down rather than lying over the
// tops of the bubbles or the shared screen.
TEST_F(CallViewScene, NoticesTakeTheirOwnRoomAboveTheFieldAndTheStage)
{
    ASSERT_TRUE(showBoWarnedOfTheSameRoom());
    QQuickItem *notice = scene->item(QStringLiteral("sameRoomNotice"));
    // The height is waited for as well: an empty rectangle intersects nothing, and the checks
    // below would pass without proving anything.
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible() && notice->height() > 0; }));
    scene->settle();
    save(QStringLiteral("callview-same-room-notice"));
    const QList<QQuickItem *> bubbles = shownBubbles();
    ASSERT_EQ(bubbles.size(), 2);
    for (QQuickItem *bubble : bubbles) {
        EXPECT_FALSE(sceneRect(notice).intersects(sceneRect(bubble))) << bubble->objectName().toStdString();
    }

    // A third person shares a screen, so the stage takes the field's place while the notice stays
    // up.
    LoopbackMediaRoom &guest = *guests.emplace_back(std::make_unique<LoopbackMediaRoom>(&hub));
    await(guest.connectToRoom(LoopbackMediaHub::address(roomId), LoopbackMediaToken {"guest", "Guest"}.encoded()));
    MediaVideoTrack screen {"screen-share-guest", MediaTrackSource::screenShare};
    await(guest.publishVideoTrack(&screen, {}));
    ASSERT_TRUE(waitUntil([&] { return !warned->roster()->screenShares().isEmpty(); }));
    QImage desktop(1280, 720, QImage::Format_RGB32);
    desktop.fill(QColor(40, 60, 90));
    screen.pushFrame(desktop);
    scene->settle();
    ASSERT_TRUE(isShown("shareStage"));
    ASSERT_TRUE(notice->isVisible());
    save(QStringLiteral("callview-same-room-notice-share"));
    // The parts of the stage are checked one by one, so that a failure names the one the notice
    // covers.
    for (const char *name : {"shareStage", "shareTile0", "stageHeader", "participantRail"}) {
        QQuickItem *part = scene->item(QString::fromLatin1(name));
        ASSERT_TRUE(part && part->isVisible()) << name;
        EXPECT_FALSE(sceneRect(notice).intersects(sceneRect(part))) << name;
    }
}

// Otherwise the flag stays up and every later request changes nothing.
TEST_F(CallViewScene, ARequestRaisedBeforeTheViewCameIsTakenWhenItComes)
{
    // Takes the session from the scene's own view, which would otherwise answer the request before
    // the late one is there.
    scene->root()->setProperty("session", QVariant::fromValue<CallSession *>(nullptr));
    ada().messages()->setChatRequested(true);
    CallViewModel late;
    // Receiving the session must read the flag as it stands, since no change will be announced for
    // a request made earlier.
    late.setSession(&ada());
    EXPECT_TRUE(late.isChatOpen());
    EXPECT_FALSE(ada().messages()->isChatRequested());

    late.setChatOpen(false);
    ada().messages()->setChatRequested(true);
    EXPECT_TRUE(late.isChatOpen()) << "the next request is taken too";
}

TEST_F(CallViewScene, OnlyTheOwnCameraIsMirroredAndHiddenVideoShowsTheFallback)
{
    ada().ownMedia()->deviceSettings().setMirrored(true);
    scene->settle();
    QQuickItem *ownVideo = partOf(adaId, QStringLiteral("faceVideo"));
    ASSERT_TRUE(ownVideo);
    EXPECT_TRUE(ownVideo->isVisible());
    EXPECT_TRUE(ownVideo->property("mirrored").toBool());

    // Bo's picture has to arrive over the hub first. It must stay unmirrored although Ada's mirror
    // setting is on.
    ASSERT_TRUE(waitUntil([&] { return partOf(boId, QStringLiteral("faceVideo"))->isVisible(); }));
    EXPECT_FALSE(partOf(boId, QStringLiteral("faceVideo"))->property("mirrored").toBool());

    // Hiding is Ada's own choice for her view: Bo goes on sending, and his bubble falls back to
    // its picture-less face.
    ada().roster()->toggleHiddenVideo(boId);
    scene->settle();
    EXPECT_FALSE(partOf(boId, QStringLiteral("faceVideo"))->isVisible());
    EXPECT_TRUE(partOf(boId, QStringLiteral("faceFallback"))->isVisible());
}

TEST_F(CallViewScene, APendingRemovalIsAskedAboutOverEverything)
{
    EXPECT_FALSE(isShown("removeParticipantModal"));
    const auto bos = std::find_if(ada().roster()->participants().begin(), ada().roster()->participants().end(),
                                  [&](const CallParticipant &p) { return p.id == boId; });
    ASSERT_NE(bos, ada().roster()->participants().end());
    // The roster holds the question and the view shows it for as long as a removal is pending.
    ada().roster()->setPendingRemoval(ParticipantBubbleActions::menuModel(*bos));
    scene->settle();
    EXPECT_TRUE(isShown("removeParticipantModal"));
    // The modal fades in, so full opacity is awaited before the picture is saved and Cancel is
    // clicked.
    ASSERT_TRUE(waitUntil([&] { return scene->item(QStringLiteral("removeParticipantModal"))->opacity() == 1; }));
    save(QStringLiteral("callview-removal"));

    scene->click(scene->item(QStringLiteral("removeCancel")));
    // Cancelling must clear the pending removal in the roster, not merely hide the modal.
    EXPECT_FALSE(ada().roster()->pendingRemoval().has_value());
    EXPECT_FALSE(isShown("removeParticipantModal"));
}

} // namespace
