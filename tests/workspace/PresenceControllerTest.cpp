/*
 * Drives a PresenceController against a fake service and checks what reaches its signals, its
 * store and its set of locked rooms, after a short check of SeenOnce by itself. The fixture gives
 * the controller a virtual clock to sleep on, so reconnect waits pass without real delay. Tests
 * built on deliver() broadcast an event and then a room change as a marker; frames keep their
 * order, so the marker's signal shows that the event was handled. The burst tests bypass the
 * network and emit frames on the controller's socket, which lets several arrive before the event
 * loop turns.
 */
#include "workspace/PresenceController.h"
#include "fakeservice/FakeService.h"
#include "workspace/PresenceTestSupport.h"
#include "workspace/SeenOnce.h"
#include "workspace/SystemEvents.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Status = PresenceStatus;
using namespace PresenceEvents;

// Text that is not JSON, or whose top level is not an object, gives an empty object rather than an
// error, so a typing mistake in a literal shows up as missing members.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(SeenOnce, AdmitsEachElementOnceAndLetsTheOldestGo)
{
    SeenOnce<QString> seen(2);
    // With room for two, a and b fill the memory and c pushes out a. The refused b keeps its age,
    // so a pushes out b next; had the refusal renewed b, c would have gone instead and the
    // following b would be refused. Then b pushes out c, and c pushes out a, which leaves b and c
    // for the checks below.
    const std::pair<const char *, bool> admissions[] = {
        {"a", true}, {"a", false}, {"b", true}, {"c", true}, {"b", false}, {"a", true}, {"b", true}, {"c", true},
    };
    for (const auto &[element, isNew] : admissions) {
        EXPECT_EQ(seen.admit(QString::fromUtf8(element)), isNew) << element;
    }
    // Forgetting c frees its place, so c is admitted again without pushing out b, which the last
    // check still finds. Forgetting an element that was not admitted changes nothing.
    seen.forget(QStringLiteral("c"));
    seen.forget(QStringLiteral("never"));
    EXPECT_TRUE(seen.admit(QStringLiteral("c")));
    EXPECT_FALSE(seen.admit(QStringLiteral("b")));
}

// Holds one controller, not yet connected, together with the service, token source, system events
// and clock it is built on. A test connects first and then sends events through deliver() or
// through the service itself.
class PresenceControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The service must be up before its base URL goes into the controller. A fatal failure
        // here also keeps the test body from running, so the body does not meet a null controller.
        ASSERT_TRUE(service.start());
        controller = std::make_unique<PresenceController>(tokens.provider(), service.baseURL(), systemEvents,
                                                          clock.clock().sleep);
        // Both counters are attached before the first connection, so changes made while connecting
        // are counted too. settle() waits on the first, and the second goes to reconnectWaits.
        QObject::connect(controller.get(), &PresenceController::roomsChanged, [this] { ++roomsChanged; });
        QObject::connect(controller.get(), &PresenceController::statusChanged, [this] { ++statusChanges; });
    }

    // Until the condition holds, every reconnect wait passes on the virtual
    // clock as soon as it begins.
    bool eventually(const std::function<bool()> &condition)
    {
        // The condition is tried before a wait is passed, so a test looking for the waiting state
        // catches it while its wait is still pending. It is tried again afterwards, since passing
        // the wait may be what it needed.
        return ::eventually([&] {
            if (condition()) {
                return true;
            }
            reconnectWaits.pass(controller->status(), statusChanges);
            return condition();
        });
    }

    FakePresenceServer &presence() { return service.presence(); }

    void connectTo(const QString &workspaceId = kWorkspace)
    {
        // The call returns while the status is still connecting, and the event loop has to turn
        // before the channel is up; hence the wait. After stop() this can be used again to open a
        // new connection.
        controller->followWorkspace(workspaceId);
        ASSERT_TRUE(eventually([&] { return controller->status() == Status::connected(); }));
    }

    // Frames arrive in order, so once a room change that follows the event
    // has been reported, the event itself has been handled.
    void deliver(const QString &event, const QJsonValue &data)
    {
        presence().broadcast(kWorkspace, event, data);
        settle();
    }
    // Takes the whole text of the frame, so a test can leave data out or give it as null.
    void deliverRaw(const QByteArray &frame)
    {
        presence().sendRaw(frame);
        settle();
    }
    void settle()
    {
        // The marker is itself a room change, so it is taken off the count again: with 3 before,
        // the wait ends at 4 and the count goes back to 3. An event that is itself reported as a
        // room change should not go through here, because both could be handled in one turn and
        // the count would jump past the awaited value.
        const int before = roomsChanged;
        presence().broadcast(kWorkspace, QStringLiteral("room:updated"), QJsonObject {});
        ASSERT_TRUE(eventually([&] { return roomsChanged == before + 1; }));
        --roomsChanged;
    }

    // For checks that nothing more happens: minutes pass on the virtual
    // clock, and then everything that was due is handled.
    void letTimePass()
    {
        // Ten minutes is far longer than the longest reconnect wait of 30 seconds, so a reconnect
        // that was still planned would happen here and show in the connection count.
        clock.advance(std::chrono::minutes(10));
        ASSERT_TRUE(runUntilIdle());
    }

    PresenceLog log;
    FakeService service;
    TokenSource tokens;
    SystemEvents systemEvents;
    // Outlives the controller, whose waits it holds.
    ManualClock clock;
    // Initialised from the clock, so it has to stay declared after it.
    ReconnectWaits reconnectWaits {clock};
    qsizetype statusChanges = 0;
    int roomsChanged = 0;
    // Declared last and so destroyed first, while the service, token source, system events and
    // clock it was built with still exist. Its destruction also cuts the connections to the
    // lambdas that count in this fixture.
    std::unique_ptr<PresenceController> controller;
};

TEST_F(PresenceControllerTest, SnapshotsReplaceTheStoreAndOnlyRealChangesNotify)
{
    // The spies are attached before connecting, so the counts of one further down also show that
    // connecting brought no change notice for a store that stayed empty.
    QSignalSpy occupantsChanged(controller->store(), &PresenceStore::occupantsChanged);
    QSignalSpy peopleChanged(controller->store(), &PresenceStore::peopleChanged);
    QSignalSpy contentChanged(controller->store(), &PresenceStore::contentChanged);
    presence().setPerson(QStringLiteral("bob"), json(R"({"name":"Bob","avatarKey":"avatars/bob.png"})"));
    connectTo();
    EXPECT_TRUE(controller->store()->occupants().isEmpty());

    // A second client, whose token text is the id under which the service lists it. When it enters
    // r2, the controller's store gains the room and the person set above in one snapshot.
    PresenceSocket bob(
        service.baseURL(), [](bool) -> QCoro::Task<QString> { co_return QStringLiteral("bob"); }, clock.clock().sleep);
    bob.connectTo(kWorkspace);
    bob.enter(QStringLiteral("r2"));
    ASSERT_TRUE(eventually([&] { return !controller->store()->occupants().isEmpty(); }));
    const PresenceStore::Person bobPerson {QStringLiteral("Bob"), QStringLiteral("avatars/bob.png")};
    EXPECT_EQ(controller->store()->occupants(),
              (PresenceStore::Occupants {{QStringLiteral("r2"), {QStringLiteral("bob")}}}));
    EXPECT_EQ(controller->store()->people(), (PresenceStore::People {{QStringLiteral("bob"), bobPerson}}));
    EXPECT_EQ(occupantsChanged.count(), 1);
    EXPECT_EQ(peopleChanged.count(), 1);

    const QJsonObject same
        = json(R"({"rooms":{"r2":["bob"]},"people":{"bob":{"name":"Bob","avatarKey":"avatars/bob.png"}}})");
    EXPECT_EQ(contentChanged.count(), 1) << "both halves changed, and those who read both hear once";
    // The same rooms and people as the store already holds. A snapshot that brings no difference
    // fires none of the three signals, so the counts stay at one.
    deliver(QStringLiteral("presence"), same);
    EXPECT_EQ(occupantsChanged.count(), 1);
    EXPECT_EQ(peopleChanged.count(), 1);
    EXPECT_EQ(contentChanged.count(), 1);

    // The room's value is a text where a list of users is needed, so the snapshot is refused as a
    // whole.
    deliver(QStringLiteral("presence"), json(R"({"rooms":{"r2":"bob"}})"));
    EXPECT_EQ(controller->store()->occupants().value(QStringLiteral("r2")), QStringList {QStringLiteral("bob")})
        << "an invalid snapshot changes nothing";

    // Null data is read as an empty object, and that is a valid snapshot without rooms or people.
    // Unlike the malformed one above it empties the store, which is the second change of
    // occupants.
    deliverRaw(R"({"event":"presence","data":null})");
    EXPECT_TRUE(controller->store()->occupants().isEmpty());
    EXPECT_TRUE(controller->store()->people().isEmpty());
    EXPECT_EQ(occupantsChanged.count(), 2);
}

// Frames the socket reads in one turn of the event loop reach the controller
// one after another, as here, before anything else runs.
class PresenceBurstTest : public PresenceControllerTest
{
protected:
    void SetUp() override
    {
        PresenceControllerTest::SetUp();
        connectTo();
        // Whatever the service sends on connecting is handled first, so it cannot mix with the
        // frames a test emits.
        ASSERT_TRUE(runUntilIdle());
    }

    void arrive(const QString &event, const char *data)
    {
        // Emits the signal by which the socket reports a frame. The controller's handling has run
        // when this returns, so a test can look at the state between two frames.
        emit controller->socket().frameArrived(PresenceFrame::of(event, payloadJson(data)));
    }
    void arriveSnapshot(const char *data) { arrive(QStringLiteral("presence"), data); }

    static PresenceStore::Occupants inRoom(const char *roomId, const QStringList &userIds)
    {
        return {{QString::fromUtf8(roomId), userIds}};
    }
};

TEST_F(PresenceBurstTest, SnapshotsArrivingTogetherReachTheStoreOnceWithTheNewest)
{
    QSignalSpy occupantsChanged(controller->store(), &PresenceStore::occupantsChanged);
    QSignalSpy contentChanged(controller->store(), &PresenceStore::contentChanged);
    // A newer snapshot takes the place of the one still waiting, so ann and bob do not reach the
    // store, and the spies see a single change, from empty to cat in r2.
    arriveSnapshot(R"({"rooms":{"r1":["ann"]}})");
    arriveSnapshot(R"({"rooms":{"r1":["ann","bob"]}})");
    arriveSnapshot(R"({"rooms":{"r2":["cat"]},"people":{"cat":{"name":"Cat"}}})");
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(controller->store()->occupants(), inRoom("r2", {QStringLiteral("cat")}));
    EXPECT_EQ(controller->store()->people().value(QStringLiteral("cat")).name, QStringLiteral("Cat"));
    EXPECT_EQ(occupantsChanged.count(), 1);
    EXPECT_EQ(contentChanged.count(), 1);
}

TEST_F(PresenceBurstTest, ALoneSnapshotAppliesInTheNextTurn)
{
    arriveSnapshot(R"({"rooms":{"r1":["ann"]}})");
    // Delivers just the events posted to the controller, without waiting for timers or the
    // network. A lone snapshot is thus put off by no more than a call queued on the controller,
    // and is not held back for others to join it.
    QCoreApplication::sendPostedEvents(controller.get());
    EXPECT_EQ(controller->store()->occupants(), inRoom("r1", {QStringLiteral("ann")}));
    EXPECT_TRUE(controller->store()->lastSnapshotAt().isValid());
}

TEST_F(PresenceBurstTest, AnyLaterEventFindsTheStoreAsTheServiceSawIt)
{
    PresenceStore::Occupants seenByRoomChange;
    // The event loop does not turn in this test. A snapshot would otherwise wait for the next
    // turn, so the controller has to apply the waiting one before it reports a room change, or
    // this slot would find an empty store.
    QObject::connect(controller.get(), &PresenceController::roomsChanged,
                     [&] { seenByRoomChange = controller->store()->occupants(); });
    QSet<QString> lockedWhenOccupied;
    QObject::connect(controller->store(), &PresenceStore::contentChanged,
                     [&] { lockedWhenOccupied = controller->lockedRooms(); });
    arriveSnapshot(R"({"rooms":{"r1":["ann"]}})");
    arrive(QStringLiteral("room:updated"), "{}");
    EXPECT_EQ(seenByRoomChange, inRoom("r1", {QStringLiteral("ann")}));
    arriveSnapshot(R"({"rooms":{"r1":["ann","bob"]}})");
    // The lock makes the controller apply ann and bob first and change its own set afterwards. In
    // the other order, the slot on contentChanged would already find r1 locked.
    arrive(QStringLiteral("room:lock"), R"({"roomId":"r1","locked":true})");
    EXPECT_TRUE(lockedWhenOccupied.isEmpty()) << "the snapshot came before the lock";
    EXPECT_EQ(controller->store()->occupants(), inRoom("r1", {QStringLiteral("ann"), QStringLiteral("bob")}));
}

TEST_F(PresenceBurstTest, ASnapshotThatDoesNotReadLeavesTheLastGoodOne)
{
    arriveSnapshot(R"({"rooms":{"r1":["ann"]}})");
    // A snapshot that does not read does not take the place of the one still waiting, so ann is
    // applied when the turn comes.
    arriveSnapshot(R"({"rooms":{"r1":"bob"}})");
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(controller->store()->occupants(), inRoom("r1", {QStringLiteral("ann")}));
}

TEST_F(PresenceBurstTest, AWaitingSnapshotOfTheOldWorkspaceIsDropped)
{
    arriveSnapshot(R"({"rooms":{"r1":["ann"]}})");
    // Following another workspace has to drop the waiting snapshot as well as clear the store.
    // Otherwise the turn forced below would put ann, who belongs to the old workspace, into the
    // store of the new one.
    controller->followWorkspace(QStringLiteral("w2"));
    // Before the new workspace's own snapshot can come.
    QCoreApplication::sendPostedEvents(controller.get());
    EXPECT_TRUE(controller->store()->occupants().isEmpty());
    EXPECT_FALSE(controller->store()->lastSnapshotAt().isValid());
    ASSERT_TRUE(eventually([&] { return controller->status() == Status::connected(); }));

    arriveSnapshot(R"({"rooms":{"r1":["ann"]}})");
    // Stopping has to drop a waiting snapshot in the same way, or the store would fill again after
    // the channel has ended.
    controller->stop();
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(controller->store()->occupants().isEmpty());
}

TEST_F(PresenceControllerTest, ConnectingForgetsTheOldWorkspaceAtOnce)
{
    connectTo();
    deliver(QStringLiteral("presence"), json(R"({"rooms":{"r1":["bob"]}})"));
    deliver(QStringLiteral("room:lock"), json(R"({"roomId":"r1","locked":true})"));
    ASSERT_FALSE(controller->store()->occupants().isEmpty());
    ASSERT_FALSE(controller->lockedRooms().isEmpty());

    // No event loop turns between this call and the checks, so the clearing and the new status
    // have to happen within the call, before w2 has answered.
    controller->followWorkspace(QStringLiteral("w2"));
    EXPECT_TRUE(controller->store()->occupants().isEmpty());
    EXPECT_TRUE(controller->lockedRooms().isEmpty());
    EXPECT_EQ(controller->status(), Status::connecting());
}

TEST_F(PresenceControllerTest, LockedRoomsFollowTheService)
{
    QSignalSpy lockedRoomsChanged(controller.get(), &PresenceController::lockedRoomsChanged);
    connectTo();
    deliver(QStringLiteral("room:lock"), json(R"({"roomId":"r1","locked":true})"));
    // The first lock changes the set. The repeat, and the unlocking of r2, which was not locked,
    // leave it as it was, so the signal has fired once.
    deliver(QStringLiteral("room:lock"), json(R"({"roomId":"r1","locked":true})"));
    deliver(QStringLiteral("room:lock"), json(R"({"roomId":"r2","locked":false})"));
    EXPECT_EQ(controller->lockedRooms(), QSet<QString> {QStringLiteral("r1")});
    EXPECT_EQ(lockedRoomsChanged.count(), 1);

    // The first of these two has no data at all and the second lacks the locked flag. Neither
    // reads as a lock, and a missing flag is not taken as false, so r1 stays locked.
    deliverRaw(R"({"event":"room:lock"})");
    deliver(QStringLiteral("room:lock"), json(R"({"roomId":"r1"})"));
    EXPECT_EQ(controller->lockedRooms(), QSet<QString> {QStringLiteral("r1")});

    deliver(QStringLiteral("room:lock"), json(R"({"roomId":"r1","locked":false})"));
    EXPECT_TRUE(controller->lockedRooms().isEmpty());
    EXPECT_EQ(lockedRoomsChanged.count(), 2);
}

TEST_F(PresenceControllerTest, RoomChangesAreReportedWhateverTheirData)
{
    connectTo();
    // Sent directly, because the marker used by deliver() is a room change too and would blur the
    // count. Creation counts without data and deletion counts with a text as data, while
    // room:renamed is not among the reported events.
    presence().sendRaw(R"({"event":"room:created"})");
    presence().sendRaw(R"({"event":"room:deleted","data":"gone"})");
    presence().sendRaw(R"({"event":"room:renamed","data":{}})");
    ASSERT_TRUE(eventually([&] { return roomsChanged == 2; }));
    // The count may reach 2 before the third frame has been handled, so the test lets everything
    // settle and looks again.
    letTimePass();
    EXPECT_EQ(roomsChanged, 2);
}

TEST_F(PresenceControllerTest, ChatEventsAreHandedOnWhenTheyRead)
{
    QList<NewMessage> messages;
    QList<Typing> typing;
    QStringList cleared;
    QObject::connect(controller.get(), &PresenceController::messageArrived,
                     [&](const NewMessage &message) { messages.append(message); });
    QObject::connect(controller.get(), &PresenceController::typingArrived,
                     [&](const Typing &mark) { typing.append(mark); });
    QObject::connect(controller.get(), &PresenceController::chatCleared,
                     [&](const QString &roomId) { cleared.append(roomId); });
    connectTo();

    deliver(QStringLiteral("message:new"), json(R"({"roomId":"r1","message":{"id":"m1","roomId":"r1",
        "authorIdentity":"guest-7","body":"hello","createdAt":"2026-03-01T10:00:00Z","guestName":"Gus"}})"));
    // This time lacks the T and the zone, and the next message lacks authorIdentity. Both fail to
    // read and are dropped, so m1 stays the single entry. For that guest, guestName supplies the
    // author's name.
    deliver(QStringLiteral("message:new"), json(R"({"roomId":"r1","message":{"id":"m2","roomId":"r1",
        "authorIdentity":"guest-7","body":"late","createdAt":"2026-03-01 10:00"}})"));
    deliver(QStringLiteral("message:new"), json(R"({"roomId":"r1","message":{"id":"m3","roomId":"r1",
        "body":"anonymous","createdAt":"2026-03-01T10:00:00Z"}})"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().roomId, QStringLiteral("r1"));
    EXPECT_EQ(messages.first().message.message(),
              (ChatMessage {QStringLiteral("m1"), QStringLiteral("guest-7"), QStringLiteral("hello"),
                            QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC), QStringLiteral("Gus"), std::nullopt}));

    deliver(QStringLiteral("chat:typing"), json(R"({"roomId":"r1","userId":"alice","name":"Alice"})"));
    // A mark without a name does not read, so alice's is the one that remains.
    deliver(QStringLiteral("chat:typing"), json(R"({"roomId":"r1","userId":"bob"})"));
    EXPECT_EQ(typing, QList<Typing> {(Typing {QStringLiteral("r1"), QStringLiteral("alice"), QStringLiteral("Alice")})})
        << "the user's own marks are handed on too";

    deliver(QStringLiteral("chat:cleared"), json(R"({"roomId":"r1"})"));
    deliver(QStringLiteral("chat:cleared"), json("{}"));
    EXPECT_EQ(cleared, QStringList {QStringLiteral("r1")});
    // An event that does not read is lost by itself; the channel stays connected.
    EXPECT_EQ(controller->status(), Status::connected());
}

TEST_F(PresenceControllerTest, AnotherUsersTypingArrivesThroughTheService)
{
    QList<Typing> typing;
    QObject::connect(controller.get(), &PresenceController::typingArrived,
                     [&](const Typing &mark) { typing.append(mark); });
    presence().setPerson(QStringLiteral("bob"), json(R"({"name":"Bob"})"));
    connectTo();
    PresenceSocket bob(
        service.baseURL(), [](bool) -> QCoro::Task<QString> { co_return QStringLiteral("bob"); }, clock.clock().sleep);
    bob.connectTo(kWorkspace);
    ASSERT_TRUE(eventually([&] { return bob.status() == Status::connected(); }));
    // The client sends the room alone. The mark arrives with the sender's id and the name set for
    // bob above, so it has the members that a mark needs in order to read.
    bob.send(QStringLiteral("chat:typing"), {{QStringLiteral("roomId"), QStringLiteral("r1")}});
    ASSERT_TRUE(eventually([&] { return !typing.isEmpty(); }));
    EXPECT_EQ(typing.first(), (Typing {QStringLiteral("r1"), QStringLiteral("bob"), QStringLiteral("Bob")}));
}

TEST_F(PresenceControllerTest, AKnockIsHandedOnOnceUntilItIsAnswered)
{
    connectTo();
    const QJsonObject knock = json(R"({"roomId":"r1","userId":"u1","name":"Ann"})");
    // No slot is connected yet, but the controller remembers the knock all the same, so the repeat
    // below does not reach the slots connected in between.
    deliver(QStringLiteral("room:knock"), knock);

    QList<Knock> knocks;
    QList<KnockAnswered> answers;
    QObject::connect(controller.get(), &PresenceController::knockArrived, [&](const Knock &k) { knocks.append(k); });
    QObject::connect(controller.get(), &PresenceController::knockAnswered,
                     [&](const KnockAnswered &answer) { answers.append(answer); });
    deliver(QStringLiteral("room:knock"), knock);
    EXPECT_TRUE(knocks.isEmpty()) << "seen before the callback was installed";

    deliver(QStringLiteral("room:knock"), json(R"({"roomId":"r1","userId":"u2"})"));
    // The answer makes the controller forget u1's knock, even though it is a refusal. Of the two
    // knocks that follow, the first is therefore handed on again and the second is held back.
    deliver(QStringLiteral("room:knock:answered"), json(R"({"roomId":"r1","userId":"u1","approved":false})"));
    deliver(QStringLiteral("room:knock"), knock);
    deliver(QStringLiteral("room:knock"), knock);
    // An answer is reported even when no knock for that room and user was seen.
    deliver(QStringLiteral("room:knock:answered"), json(R"({"roomId":"r9","userId":"x","approved":true})"));

    EXPECT_EQ(knocks,
              (QList<Knock> {{QStringLiteral("r1"), QStringLiteral("u2"), std::nullopt},
                             {QStringLiteral("r1"), QStringLiteral("u1"), QStringLiteral("Ann")}}));
    EXPECT_EQ(answers,
              (QList<KnockAnswered> {{QStringLiteral("r1"), QStringLiteral("u1"), false},
                                     {QStringLiteral("r9"), QStringLiteral("x"), true}}));
}

TEST_F(PresenceControllerTest, AnExportIsHandedOnOncePerSessionAndService)
{
    QList<SummaryExported> exports;
    QObject::connect(controller.get(), &PresenceController::summaryExported,
                     [&](const SummaryExported &exported) { exports.append(exported); });
    connectTo();
    const auto exported = [](const QString &sessionId, const QString &service) {
        return QJsonObject {{QStringLiteral("sessionId"), sessionId}, {QStringLiteral("service"), service}};
    };
    // Session and service together form the key: the repeat is held back, but the same session
    // exported to another service counts as new.
    deliver(QStringLiteral("summary:exported"), exported(QStringLiteral("s1"), QStringLiteral("slack")));
    deliver(QStringLiteral("summary:exported"), exported(QStringLiteral("s1"), QStringLiteral("slack")));
    deliver(QStringLiteral("summary:exported"), exported(QStringLiteral("s1"), QStringLiteral("notion")));
    ASSERT_EQ(exports.size(), 2);
    EXPECT_EQ(exports.last().service, QStringLiteral("notion"));

    // 198 more fill the memory; the 201st distinct key pushes out the first.
    exports.clear();
    for (int session = 2; session <= 200; ++session) {
        presence().broadcast(kWorkspace, QStringLiteral("summary:exported"),
                             exported(QStringLiteral("s%1").arg(session), QStringLiteral("slack")));
    }
    // The loop reported 199 exports, s2 to s200, and the last of them pushed out s1 with slack.
    // That key is therefore new again and makes 200, and admitting it pushes out s1 with notion in
    // turn.
    deliver(QStringLiteral("summary:exported"), exported(QStringLiteral("s1"), QStringLiteral("slack")));
    EXPECT_EQ(exports.size(), 200);
    // The key of s200 is still remembered and adds nothing. The key of s1 with notion was just
    // pushed out, so it is handed on as the 201st.
    deliver(QStringLiteral("summary:exported"), exported(QStringLiteral("s200"), QStringLiteral("slack")));
    deliver(QStringLiteral("summary:exported"), exported(QStringLiteral("s1"), QStringLiteral("notion")));
    EXPECT_EQ(exports.size(), 201);
    EXPECT_EQ(exports.last(), (SummaryExported {QStringLiteral("s1"), QStringLiteral("notion"), {}, {}, {}}));
}

TEST_F(PresenceControllerTest, DisconnectStopsEverythingUntilTheNextConnect)
{
    QSignalSpy statusChanged(controller.get(), &PresenceController::statusChanged);
    connectTo();
    // One change to connecting and one to connected.
    EXPECT_EQ(statusChanged.count(), 2);
    deliver(QStringLiteral("presence"), json(R"({"rooms":{"r1":["bob"]}})"));
    deliver(QStringLiteral("room:lock"), json(R"({"roomId":"r1","locked":true})"));
    EXPECT_TRUE(controller->store()->lastSnapshotAt().isValid());

    // The status, store and locked rooms are reset within the call. The closing of the socket,
    // with code 1001, reaches the service later and has to be waited for.
    controller->stop();
    EXPECT_EQ(controller->status(), Status::idle());
    EXPECT_TRUE(controller->store()->occupants().isEmpty());
    EXPECT_FALSE(controller->store()->lastSnapshotAt().isValid());
    EXPECT_TRUE(controller->lockedRooms().isEmpty());
    ASSERT_TRUE(eventually([&] { return presence().clientCloseCodes() == QList<int> {1001}; }));

    // Waking restarts a channel that is in use, so this checks that a stopped one stays idle and
    // the service sees no second connection.
    emit systemEvents.didWake();
    letTimePass();
    EXPECT_EQ(controller->status(), Status::idle());
    EXPECT_EQ(presence().connectionCount(), 1);

    connectTo();
    EXPECT_EQ(presence().connectionCount(), 2);
}

TEST_F(PresenceControllerTest, NothingReconnectsAfterDisconnectWhileWaitingOrRefused)
{
    controller->followWorkspace(kWorkspace);
    ASSERT_TRUE(eventually([&] { return controller->status() == Status::connected(); }));
    // After a close with 4500 the controller plans a new attempt, whereas an authorisation refused
    // with 4003 ends in the refused status. Stopping has to end both.
    presence().closeAll(4500);
    ASSERT_TRUE(eventually([&] { return controller->status().kind == Status::Kind::waitingToReconnect; }));
    controller->stop();
    letTimePass();
    EXPECT_EQ(presence().connectionCount(), 1);

    // Set before following, so that it meets the next authorisation. The refused attempt still
    // counts as a connection, which makes the final count two: one that was accepted and one
    // refused, with none added by the stop or the wake.
    presence().refuseNextAuth(4003);
    controller->followWorkspace(kWorkspace);
    ASSERT_TRUE(eventually([&] { return controller->status().kind == Status::Kind::refused; }));
    controller->stop();
    EXPECT_EQ(controller->status(), Status::idle());
    emit systemEvents.didWake();
    letTimePass();
    EXPECT_EQ(presence().connectionCount(), 2);
}

TEST_F(PresenceControllerTest, WakingRestartsEvenAConnectedChannel)
{
    connectTo();
    // Attached after connecting, so the count of two covers the restart alone: connecting, then
    // connected, with no idle in between.
    QSignalSpy statusChanged(controller.get(), &PresenceController::statusChanged);
    emit systemEvents.didWake();
    EXPECT_EQ(controller->status(), Status::connecting());
    ASSERT_TRUE(eventually([&] { return controller->status() == Status::connected(); }));
    // The restart opens a second connection and closes the first with 1001 instead of keeping a
    // channel that still looks connected.
    EXPECT_EQ(presence().connectionCount(), 2);
    EXPECT_EQ(statusChanged.count(), 2);
    EXPECT_EQ(presence().clientCloseCodes(), QList<int> {1001});
}

} // namespace
