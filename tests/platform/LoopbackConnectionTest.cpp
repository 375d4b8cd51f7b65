/*
 * Runs LoopbackMediaRoom clients against the hub they share, through joining, refusal, a dropped
 * connection, a disconnect and a return to the call. RoomEvents writes down what a room reports as
 * lines of text, and take() hands over the lines gathered since the last take, so a test empties
 * the recorders before the step it is about. What one room does is then checked from three sides:
 * its own state and lines, the lines of the others in the call, and the hub's list of
 * participants.
 */
#include "platform/RoomEvents.h"

#include "platform/mediaroom/MediaRoomError.h"

#include "support/Await.h"
#include "support/LoopbackMediaToken.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// Keeps the order of the list, so comparisons with it check the order of the participants as well
// as who they are.
QStringList identitiesOf(const QList<MediaParticipant> &participants)
{
    QStringList identities;
    for (const MediaParticipant &participant : participants) {
        identities.append(participant.identity);
    }
    return identities;
}

TEST(LoopbackConnection, JoinsTheCallAsTheParticipantItsTokenNames)
{
    LoopbackCall call;
    LoopbackMediaRoom room(&call.hub);
    RoomEvents events(room);

    const QString token = LoopbackMediaToken {QStringLiteral("alice"), QStringLiteral("Alice")}.encoded();
    await(room.connectToRoom(call.address(), token));

    EXPECT_EQ(room.connectionState(), MediaConnectionState::connected);
    // With no connect duration set, the room goes straight from disconnected to connected; no
    // Connecting line comes between.
    EXPECT_EQ(events.take(), QStringList {QStringLiteral("state Connected (was Disconnected)")});
    const std::optional<MediaParticipant> own = room.localParticipant();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->identity, QStringLiteral("alice"));
    EXPECT_EQ(own->name, QStringLiteral("Alice"));
    EXPECT_TRUE(own->joinedAt);
    // The hub files the token under the room and the identity, and gives it back exactly as it was
    // presented.
    EXPECT_EQ(call.hub.tokenOf(LoopbackCall::kRoomId, QStringLiteral("alice")), token);
    EXPECT_EQ(identitiesOf(call.hub.participants(LoopbackCall::kRoomId)), QStringList {QStringLiteral("alice")});
}

struct RefusedJoin
{
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char *name;
    const char *url;
    const char *token;
    const char *expectedMessage;
};

// GoogleTest finds this by the type of its argument and prints a failing case by its name; without
// it the struct would be shown as raw bytes.
void PrintTo(const RefusedJoin &c, std::ostream *out)
{
    *out << c.name;
}

class LoopbackRefusedJoin : public ::testing::TestWithParam<RefusedJoin>
{
};

TEST_P(LoopbackRefusedJoin, FailsClearlyAndLeavesNoTrace)
{
    const RefusedJoin &c = GetParam();
    LoopbackCall call;
    LoopbackMediaRoom room(&call.hub);
    RoomEvents events(room);

    const auto error
        = awaitError<MediaRoomError>(room.connectToRoom(QString::fromUtf8(c.url), QString::fromUtf8(c.token)));

    EXPECT_EQ(error.message(), QString::fromUtf8(c.expectedMessage));
    EXPECT_EQ(room.connectionState(), MediaConnectionState::disconnected);
    // A refusal on these grounds is told by the exception alone: the room does not even report
    // that it was connecting.
    EXPECT_EQ(events.take(), QStringList());
    EXPECT_TRUE(call.hub.participants(LoopbackCall::kRoomId).isEmpty());
}

// The parts are joined as adjacent string literals, so url must be a literal and not a variable.
#define UNKNOWN_ADDRESS(url) "No media server at \"" url "\": only loopback://media/<room> addresses are served here"

// The address cases carry the token "t", which NotALoopbackToken shows to be refused at a good
// address too. That they still fail with the message about the address shows that the address is
// checked before the token.
INSTANTIATE_TEST_SUITE_P(
    Loopback, LoopbackRefusedJoin,
    ::testing::Values(
        RefusedJoin {"WebAddress", "https://media/R1", "t", UNKNOWN_ADDRESS("https://media/R1")},
        RefusedJoin {"OtherHost", "loopback://server/R1", "t", UNKNOWN_ADDRESS("loopback://server/R1")},
        RefusedJoin {"NoRoom", "loopback://media/", "t", UNKNOWN_ADDRESS("loopback://media/")},
        RefusedJoin {"NestedPath", "loopback://media/R1/x", "t", UNKNOWN_ADDRESS("loopback://media/R1/x")},
        RefusedJoin {"Query", "loopback://media/R1?x=1", "t", UNKNOWN_ADDRESS("loopback://media/R1?x=1")},
        RefusedJoin {"Port", "loopback://media:7880/R1", "t", UNKNOWN_ADDRESS("loopback://media:7880/R1")},
        RefusedJoin {"UserInfo", "loopback://u@media/R1", "t", UNKNOWN_ADDRESS("loopback://u@media/R1")},
        RefusedJoin {"Empty", "", "t", UNKNOWN_ADDRESS("")},
        RefusedJoin {"NoToken", "loopback://media/R1", "", "No access token to join \"loopback://media/R1\""},
        RefusedJoin {"NotALoopbackToken", "loopback://media/R1", "t",
                     "The access token to join \"loopback://media/R1\" names nobody"},
        // {"identity":"","name":"Nobody","roomId":"R1"}
        RefusedJoin {"NoIdentity", "loopback://media/R1",
                     "loopback.eyJpZGVudGl0eSI6IiIsIm5hbWUiOiJOb2JvZHkiLCJyb29tSWQiOiJSMSJ9",
                     "The access token to join \"loopback://media/R1\" names nobody"}),
    [](const auto &info) { return std::string(info.param.name); });

// The awkward id holds the characters that would otherwise end or split a path segment: slashes, a
// "..", a question mark, a hash, a percent sign and a space. Left as they are, they would make an
// address like those refused above as NestedPath or Query, so the id must come back unchanged from
// the round trip.
TEST(LoopbackConnection, AnAddressCarriesAnyRoomIdAsOnePathSegment)
{
    EXPECT_EQ(LoopbackMediaHub::address(QStringLiteral("R1")), QStringLiteral("loopback://media/R1"));
    const QString awkward = QStringLiteral("a/../b?c#d%e f");
    EXPECT_EQ(LoopbackMediaHub::roomIdOf(LoopbackMediaHub::address(awkward)), awkward);
}

TEST(LoopbackConnection, RefusesTheNextConnectionsAsToldThenAdmits)
{
    LoopbackCall call;
    // Each refused attempt uses up one of the two, so the third is admitted. The same room object
    // makes all three: a refusal leaves it fit to connect again.
    call.hub.failNextConnections(2);
    LoopbackMediaRoom room(&call.hub);

    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto error = awaitError<MediaRoomError>(
            room.connectToRoom(call.address(), LoopbackMediaToken {.identity = QStringLiteral("alice")}.encoded()));
        EXPECT_EQ(error.message(), QStringLiteral("The media server refused to join \"loopback://media/R1\""));
    }
    await(room.connectToRoom(call.address(), LoopbackMediaToken {.identity = QStringLiteral("alice")}.encoded()));

    EXPECT_EQ(room.connectionState(), MediaConnectionState::connected);
}

TEST(LoopbackConnection, ASlowConnectReportsConnectingAndADisconnectMeanwhileDoesNotStopIt)
{
    LoopbackCall call;
    // The duration keeps the connection on its way long enough for the state in between to be
    // seen.
    call.hub.setConnectDuration(std::chrono::milliseconds(30));
    LoopbackMediaRoom room(&call.hub);
    RoomEvents events(room);

    // The task runs up to its first wait as soon as it is called, so the room is already
    // connecting on the next line. It is kept rather than awaited here, to act on the room
    // meanwhile.
    QCoro::Task<> connecting
        = room.connectToRoom(call.address(), LoopbackMediaToken {.identity = QStringLiteral("alice")}.encoded());
    EXPECT_EQ(room.connectionState(), MediaConnectionState::connecting);
    EXPECT_EQ(events.take(), QStringList {QStringLiteral("state Connecting (was Disconnected)")});
    // While connecting, the room has no participant of its own yet and the hub lists nobody.
    EXPECT_FALSE(room.localParticipant());
    EXPECT_TRUE(call.hub.participants(LoopbackCall::kRoomId).isEmpty());
    // This completes while the connection is still on its way and does not cancel it: the task
    // below ends with the room connected and alice in the call.
    await(room.disconnectFromRoom());

    await(std::move(connecting));
    EXPECT_EQ(room.connectionState(), MediaConnectionState::connected);
    EXPECT_EQ(events.take(), QStringList {QStringLiteral("state Connected (was Connecting)")});
    EXPECT_EQ(identitiesOf(call.hub.participants(LoopbackCall::kRoomId)), QStringList {QStringLiteral("alice")});
}

// Connecting is reported if the attempt takes time or if the hub is told to report failed
// connects; Disconnected is reported only in the second case. With reports off and 10 ms, for
// instance, Connecting is the last line a listener gets, while with reports off and 0 ms there is
// none.
TEST(LoopbackConnection, ARefusedConnectReportsConnectingAndDisconnectedOnlyWhenTold)
{
    struct Case
    {
        bool reports;
        std::chrono::milliseconds duration;
        QStringList expected;
    };
    const QString connecting = QStringLiteral("state Connecting (was Disconnected)");
    const QString disconnected = QStringLiteral("state Disconnected (was Connecting)");
    const Case cases[] = {
        {false, std::chrono::milliseconds(0), {}},
        {true, std::chrono::milliseconds(0), {connecting, disconnected}},
        {false, std::chrono::milliseconds(10), {connecting}},
        {true, std::chrono::milliseconds(10), {connecting, disconnected}},
    };
    for (const Case &c : cases) {
        LoopbackCall call;
        call.hub.failNextConnections(1);
        call.hub.setReportsFailedConnects(c.reports);
        call.hub.setConnectDuration(c.duration);
        LoopbackMediaRoom room(&call.hub);
        RoomEvents events(room);

        awaitError<MediaRoomError>(
            room.connectToRoom(call.address(), LoopbackMediaToken {.identity = QStringLiteral("alice")}.encoded()));

        EXPECT_EQ(events.take(), c.expected) << c.reports << " " << c.duration.count();
        // Holds even where no Disconnected line came, so after a failed attempt the state has to
        // be read from the room, not from its last report.
        EXPECT_EQ(room.connectionState(), MediaConnectionState::disconnected);
    }
}

// The call under way is left as it was. This differs from a second room joining under the same
// identity, which ends the first one's connection.
TEST(LoopbackConnection, ConnectingAgainWhileInACallIsRefused)
{
    LoopbackCall call;
    auto room = call.join(QStringLiteral("alice"));

    const auto error = awaitError<MediaRoomError>(
        room->connectToRoom(call.address(), LoopbackMediaToken {.identity = QStringLiteral("alice")}.encoded()));

    EXPECT_EQ(error.message(), QStringLiteral("Already in a call"));
    EXPECT_EQ(room->connectionState(), MediaConnectionState::connected);
}

TEST(LoopbackConnection, DropAndReconnectionReachOnlyTheDroppedRoom)
{
    LoopbackCall call;
    auto alice = call.join(QStringLiteral("alice"));
    auto bob = call.join(QStringLiteral("bob"));
    RoomEvents aliceEvents(*alice);
    RoomEvents bobEvents(*bob);
    // Empties out whatever the two joins reported, so that the lines below come from the drop
    // alone.
    aliceEvents.take();
    bobEvents.take();

    call.hub.dropConnection(LoopbackCall::kRoomId, QStringLiteral("alice"));
    EXPECT_EQ(alice->connectionState(), MediaConnectionState::reconnecting);
    EXPECT_EQ(aliceEvents.take(), QStringList {QStringLiteral("state Reconnecting (was Connected)")});
    call.hub.restoreConnection(LoopbackCall::kRoomId, QStringLiteral("alice"));

    EXPECT_EQ(aliceEvents.take(), QStringList {QStringLiteral("state Connected (was Reconnecting)")});
    EXPECT_EQ(bobEvents.take(), QStringList());
    // A dropped connection is no leave: bob gets no line about it and still has alice among his
    // participants.
    EXPECT_EQ(identitiesOf(bob->remoteParticipants()), QStringList {QStringLiteral("alice")});
}

using EndOfConnection = std::tuple<MediaDisconnectCause, LoopbackMediaHub::ReportOrder>;

std::string nameOf(const ::testing::TestParamInfo<EndOfConnection> &info)
{
    // Indexed by the number of the cause, so the names must stand in the order of the enumerators,
    // and a cause beyond the last name would read past the end of the array.
    static const char *const causes[]
        = {"DuplicateIdentity", "ServerShutdown", "ParticipantRemoved", "RoomDeleted",    "StateMismatch",
           "JoinFailure",       "NotPermitted",   "ServerBusy",         "ConnectionLost", "Other"};
    const bool stateFirst = std::get<1>(info.param) == LoopbackMediaHub::ReportOrder::stateFirst;
    return std::string(causes[int(std::get<0>(info.param))]) + (stateFirst ? "_StateFirst" : "_CauseFirst");
}

class LoopbackServerDisconnect : public ::testing::TestWithParam<EndOfConnection>
{
};

TEST_P(LoopbackServerDisconnect, ReportsStateAndCauseInTheOrderAskedAndTheOthersSeeALeave)
{
    const auto [cause, order] = GetParam();
    LoopbackCall call;
    auto alice = call.join(QStringLiteral("alice"));
    auto bob = call.join(QStringLiteral("bob"));
    RoomEvents aliceEvents(*alice);
    RoomEvents bobEvents(*bob);
    aliceEvents.take();
    bobEvents.take();

    call.hub.disconnectParticipant(LoopbackCall::kRoomId, QStringLiteral("alice"), cause, order);

    // The same two lines are expected for each cause; the order asked for decides only which comes
    // first in alice's room.
    const QString state = QStringLiteral("state Disconnected (was Connected)");
    const QString disconnection = QStringLiteral("disconnected: ") + describe(cause);
    EXPECT_EQ(aliceEvents.take(),
              order == LoopbackMediaHub::ReportOrder::stateFirst ? QStringList({state, disconnection})
                                                                 : QStringList({disconnection, state}));
    EXPECT_EQ(alice->connectionState(), MediaConnectionState::disconnected);
    EXPECT_FALSE(alice->localParticipant());
    // Bob learns neither the cause nor that alice was put out: to him it is an ordinary leave.
    EXPECT_EQ(bobEvents.take(), QStringList {QStringLiteral("left alice")});
    EXPECT_TRUE(bob->remoteParticipants().isEmpty());
}

// Nine causes in two orders make 18 tests, each named by nameOf, as in
// DuplicateIdentity_StateFirst.
INSTANTIATE_TEST_SUITE_P(
    Loopback, LoopbackServerDisconnect,
    ::testing::Combine(::testing::Values(MediaDisconnectCause::duplicateIdentity, MediaDisconnectCause::serverShutdown,
                                         MediaDisconnectCause::participantRemoved, MediaDisconnectCause::roomDeleted,
                                         MediaDisconnectCause::stateMismatch, MediaDisconnectCause::joinFailure,
                                         MediaDisconnectCause::notPermitted, MediaDisconnectCause::connectionLost,
                                         MediaDisconnectCause::other),
                       ::testing::Values(LoopbackMediaHub::ReportOrder::stateFirst,
                                         LoopbackMediaHub::ReportOrder::causeFirst)),
    nameOf);

TEST(LoopbackConnection, EveryCauseHasItsOwnWords)
{
    const QList<MediaDisconnectCause> causes = {MediaDisconnectCause::duplicateIdentity,
                                                MediaDisconnectCause::serverShutdown,
                                                MediaDisconnectCause::participantRemoved,
                                                MediaDisconnectCause::roomDeleted,
                                                MediaDisconnectCause::stateMismatch,
                                                MediaDisconnectCause::joinFailure,
                                                MediaDisconnectCause::notPermitted,
                                                MediaDisconnectCause::connectionLost,
                                                MediaDisconnectCause::other};
    // Equal texts fall together in the set, so its size matches the list's only if no two causes
    // are described alike. The list is written out by hand: a new cause is checked only once it is
    // added there.
    QSet<QString> texts;
    for (MediaDisconnectCause cause : causes) {
        texts.insert(describe(cause));
    }
    EXPECT_EQ(texts.size(), causes.size());
}

TEST(LoopbackConnection, ASecondConnectionWithTheSameIdentityEndsTheFirst)
{
    LoopbackCall call;
    auto first = call.join(QStringLiteral("alice"));
    auto bob = call.join(QStringLiteral("bob"));
    RoomEvents firstEvents(*first);
    RoomEvents bobEvents(*bob);
    firstEvents.take();
    bobEvents.take();

    // Has to be kept in a variable, since a room that is destroyed leaves the call.
    auto second = call.join(QStringLiteral("alice"));

    EXPECT_EQ(firstEvents.take(),
              QStringList({QStringLiteral("state Disconnected (was Connected)"),
                           QStringLiteral("disconnected: ") + describe(MediaDisconnectCause::duplicateIdentity)}));
    // The old connection ends before the new one is admitted, so bob sees a leave and then a join,
    // and never two participants called alice.
    EXPECT_EQ(bobEvents.take(), QStringList({QStringLiteral("left alice"), QStringLiteral("joined alice")}));
    EXPECT_EQ(second->connectionState(), MediaConnectionState::connected);
    // Bob now stands first: alice lost her earlier place with her first connection and was added
    // again at the end.
    EXPECT_EQ(identitiesOf(call.hub.participants(LoopbackCall::kRoomId)),
              QStringList({QStringLiteral("bob"), QStringLiteral("alice")}));
}

TEST(LoopbackConnection, DisconnectStopsEveryEventButItsOwnReport)
{
    LoopbackCall call;
    auto alice = call.join(QStringLiteral("alice"));
    auto bob = call.join(QStringLiteral("bob"));
    RoomEvents aliceEvents(*alice);
    RoomEvents bobEvents(*bob);
    aliceEvents.take();
    bobEvents.take();

    // Still on its way when alice leaves.
    call.hub.setRoomMetadata(LoopbackCall::kRoomId, QStringLiteral("{}"));
    await(alice->disconnectFromRoom());
    // With alice gone, these two would bring her a line about speakers and one about data if her
    // room were still listening.
    call.hub.setSpeaking(LoopbackCall::kRoomId, QStringLiteral("bob"), true);
    await(bob->publishData("hello", QStringLiteral("chat"), true));

    // Only the room's own report is left, and the metadata on its way is dropped. A disconnect the
    // room asked for has no cause, so the line is "disconnected" with nothing after it.
    EXPECT_EQ(aliceEvents.take(),
              QStringList({QStringLiteral("state Disconnected (was Connected)"), QStringLiteral("disconnected")}));
    EXPECT_FALSE(alice->localParticipant());
    EXPECT_TRUE(alice->remoteParticipants().isEmpty());
    EXPECT_TRUE(alice->activeSpeakers().isEmpty());
    EXPECT_EQ(alice->metadata(), QString());
    // Shows that the metadata and the speaker change did go out, so their absence at alice's is
    // due to her leaving. Bob gets no line for the data he published himself.
    EXPECT_EQ(bobEvents.take(),
              QStringList(
                  {QStringLiteral("room metadata {}"), QStringLiteral("left alice"), QStringLiteral("speakers bob")}));
}

TEST(LoopbackConnection, DisconnectingTwiceReportsOnce)
{
    LoopbackCall call;
    auto alice = call.join(QStringLiteral("alice"));
    RoomEvents events(*alice);
    events.take();

    await(alice->disconnectFromRoom());
    // With no connection left to end, this completes without an error and adds no lines.
    await(alice->disconnectFromRoom());

    EXPECT_EQ(events.take(),
              QStringList({QStringLiteral("state Disconnected (was Connected)"), QStringLiteral("disconnected")}));
}

TEST(LoopbackConnection, ReportsOfAnEndedConnectionDoNotReachTheNextOne)
{
    LoopbackCall call;
    auto alice = call.join(QStringLiteral("alice"));
    RoomEvents events(*alice);
    events.take();

    // No take() comes between this and the next connect, so the lines about the disconnect have
    // not been collected when the new connection begins.
    await(alice->disconnectFromRoom());
    await(alice->connectToRoom(call.address(), LoopbackMediaToken {.identity = QStringLiteral("alice")}.encoded()));

    // Neither the Disconnected state nor the "disconnected" line arrives: reports belong to the
    // connection they came from and are dropped once another has taken its place.
    EXPECT_EQ(events.take(), QStringList {QStringLiteral("state Connected (was Disconnected)")});
}

TEST(LoopbackConnection, ARoomRejoinsAfterADropAndReceivesWhatIsPublished)
{
    LoopbackCall call;
    auto alice = call.join(QStringLiteral("alice"));
    auto bob = call.join(QStringLiteral("bob"));
    await(bob->setMicrophoneEnabled(true));
    // Noted before alice is put out, to tell that what she is subscribed to on her return is this
    // very track.
    const QString sid = bob->localParticipant()->tracks.value(0).sid;
    call.hub.disconnectParticipant(LoopbackCall::kRoomId, QStringLiteral("alice"),
                                   MediaDisconnectCause::connectionLost);
    RoomEvents aliceEvents(*alice);
    RoomEvents bobEvents(*bob);
    aliceEvents.take();
    bobEvents.take();

    // The same identity with another name gives a token that differs from the first, so the last
    // check can tell which of the two the hub holds.
    const QString renewed = LoopbackMediaToken {QStringLiteral("alice"), QStringLiteral("Alice, rejoined")}.encoded();
    await(alice->connectToRoom(call.address(), renewed));

    // Bob was there already, so alice gets no "joined bob", only the subscription to the track he
    // published before she returned.
    EXPECT_EQ(
        aliceEvents.take(),
        QStringList({QStringLiteral("state Connected (was Disconnected)"), QStringLiteral("subscribed bob ") + sid}));
    EXPECT_EQ(bobEvents.take(), QStringList {QStringLiteral("joined alice")});
    EXPECT_EQ(call.hub.tokenOf(LoopbackCall::kRoomId, QStringLiteral("alice")), renewed);
}

TEST(LoopbackConnection, ADestroyedRoomLeavesTheCall)
{
    LoopbackCall call;
    auto alice = call.join(QStringLiteral("alice"));
    auto bob = call.join(QStringLiteral("bob"));
    RoomEvents bobEvents(*bob);
    bobEvents.take();

    // Destroying the room without disconnecting it is enough: bob gets the same line as for a
    // disconnect, and the hub no longer lists alice.
    alice.reset();

    EXPECT_EQ(bobEvents.take(), QStringList {QStringLiteral("left alice")});
    EXPECT_EQ(identitiesOf(call.hub.participants(LoopbackCall::kRoomId)), QStringList {QStringLiteral("bob")});
}

TEST(LoopbackConnection, EventsCrossAQueuedConnection)
{
    LoopbackCall call;
    auto alice = call.join(QStringLiteral("alice"));
    auto bob = call.join(QStringLiteral("bob"));
    std::optional<MediaDataMessage> received;
    // The outer optional tells whether the signal came at all, the inner one whether it named a
    // cause, so a report without a cause is not mistaken for no report.
    std::optional<std::optional<MediaDisconnectCause>> cause;
    // Declared after the two results, so it is destroyed before them and takes its connections
    // along; the lambdas, which hold references to the results, cannot then be called too late.
    QObject receiver;
    // A queued connection carries its arguments as copies in an event, so their types must be
    // known to Qt's meta-type system. Direct connections would not show whether they are.
    QObject::connect(
        bob.get(), &MediaRoom::dataReceived, &receiver,
        [&received](const MediaDataMessage &message) { received = message; }, Qt::QueuedConnection);
    QObject::connect(
        alice.get(), &MediaRoom::disconnected, &receiver,
        [&cause](std::optional<MediaDisconnectCause> reported) { cause = reported; }, Qt::QueuedConnection);

    await(alice->publishData("hi", QStringLiteral("chat"), true));
    call.hub.disconnectParticipant(LoopbackCall::kRoomId, QStringLiteral("alice"), MediaDisconnectCause::roomDeleted);
    // Two rounds, because a signal emitted during the first can post a queued call that only the
    // next one runs.
    deliverEvents();
    deliverEvents();

    // The message names its sender and still arrives although alice was put out right after
    // publishing it.
    EXPECT_EQ(received, (MediaDataMessage {"hi", QStringLiteral("chat"), QStringLiteral("alice"), true}));
    EXPECT_EQ(cause, std::optional(std::optional(MediaDisconnectCause::roomDeleted)));
}

} // namespace
