/*
 * Drops an established call in various ways and checks whether the session rejoins, leaves the
 * mending to the media room, or ends the call with a reason. The fixture connects Ada first; a
 * test then scripts the service's grant answers or the hub's connection failures and cuts her off
 * through the hub. A rejoin waits on clock, asks for a new grant, connects and brings the
 * microphone and camera back, so clock.waits() doubles as a count of attempts. Slow connects run
 * on connects instead and finish when a test advances it.
 */
#include "call/CallFixture.h"
#include "support/LoopbackMediaRoom.h"

namespace {

using Kind = CallEndReason::Kind;
using FakeRoutes::refuse;
using namespace std::chrono_literals;

// Ada is in the call when each test begins.
class CallSessionRejoin : public CallFixture
{
protected:
    void SetUp() override
    {
        CallFixture::SetUp();
        ASSERT_TRUE(await(ada().join(roomId)));
        ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
        // Forget the states of the first join, so that the tests compare only what follows the
        // drop.
        states.clear();
    }

    // The order decides whether the session hears of the disconnected state or of its cause first.
    // The defaults describe a plain lost connection, which leads to a rejoin.
    void dropAda(MediaDisconnectCause cause = MediaDisconnectCause::connectionLost,
                 LoopbackMediaHub::ReportOrder order = LoopbackMediaHub::ReportOrder::stateFirst)
    {
        hub.disconnectParticipant(roomId, adaId, cause, order);
    }

    // Until a rejoin has started and brought the call back.
    bool waitUntilRejoined()
    {
        // Seeing the rejoin start comes first: right after a drop the state may still be the old
        // connected one, and the second condition alone could pass before anything had happened.
        return waitUntil([&] { return ada().isRejoining(); })
            && waitUntil([&] { return ada().state() == CallState::Kind::connected && !ada().isRejoining(); });
    }
};

TEST_F(CallSessionRejoin, BacksOffFromHalfASecondDoublingUntilBack)
{
    hub.failNextConnections(3);
    dropAda();
    ASSERT_TRUE(waitUntilRejoined());
    // A wait comes before each attempt, the first included, so three failures and one success make
    // four waits. The state stays reconnecting throughout and isn't reported again for each
    // attempt.
    EXPECT_EQ(clock.waits(), (QList<VirtualClock::Duration> {500ms, 1000ms, 2000ms, 4000ms}));
    EXPECT_EQ(states, (QStringList {"reconnecting", "connected"}));
    EXPECT_TRUE(identitiesInCall().contains(adaId));
}

TEST_F(CallSessionRejoin, WaitsAreCappedAtThirtySeconds)
{
    hub.failNextConnections(8);
    dropAda();
    ASSERT_TRUE(waitUntilRejoined());
    // Eight failures and a success make nine waits. Doubling 16 s would give 32 s, so the seventh
    // wait and those after it are held at 30 s.
    EXPECT_EQ(clock.waits(), (QList<VirtualClock::Duration> {500ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s}));
}

TEST_F(CallSessionRejoin, ServerTroubleKeepsRetrying)
{
    // A 503 counts as passing trouble: two refused grants and then a normal one take three
    // attempts, hence three waits.
    service.script("POST", grantPath(), refuse(503, QStringLiteral("Busy")), 2);
    dropAda(MediaDisconnectCause::serverShutdown);
    ASSERT_TRUE(waitUntilRejoined());
    EXPECT_EQ(clock.waits(), (QList<VirtualClock::Duration> {500ms, 1s, 2s}));
}

TEST_F(CallSessionRejoin, ADropWhileReconnectingIsTheMediaRoomsOwnToMend)
{
    hub.dropConnection(roomId, adaId);
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::reconnecting; }));
    EXPECT_FALSE(ada().isRejoining());
    hub.restoreConnection(roomId, adaId);
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
    // No wait on the clock means that no attempt was made: the media room was still reconnecting
    // on its own, and a rejoin would have competed with it.
    EXPECT_TRUE(clock.waits().isEmpty());
}

struct RejoinRefusal
{
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores and needs each name to be unique in its suite.
    const char *name;
    FakeResponse answer;
    CallEndReason expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failure would print the parameter's raw bytes.
void PrintTo(const RejoinRefusal &param, std::ostream *out)
{
    *out << param.name;
}

class CallSessionRejoinRefusal : public CallSessionRejoin, public ::testing::WithParamInterface<RejoinRefusal>
{
};

TEST_P(CallSessionRejoinRefusal, EndsTheCallInsteadOfRetrying)
{
    service.script("POST", grantPath(), GetParam().answer);
    dropAda();
    ASSERT_TRUE(waitUntil([&] { return ada().state().kind() == CallState::Kind::failed; }));
    EXPECT_EQ(ada().state(), CallState::failed(GetParam().expected));
    EXPECT_FALSE(ada().isRejoining());
    EXPECT_EQ(ada().grant(), std::nullopt);
    settle();
    // The single wait is the one before the refused attempt. Looking after settle() shows that no
    // second attempt was scheduled.
    EXPECT_EQ(clock.waits().size(), 1);
}

// A refusal that carries a code ends with the matching kind, one without a code ends with the
// server's own text. So 403 with notInRoom gives Kind::notInRoom, while a bare 403 gives the
// message "Not yours".
INSTANTIATE_TEST_SUITE_P(
    Refusals, CallSessionRejoinRefusal,
    ::testing::Values(
        RejoinRefusal {"roomEmpty", refuse(409, QStringLiteral("Empty"), QStringLiteral("roomEmpty")), Kind::roomEmpty},
        RejoinRefusal {"notInRoom", refuse(403, QStringLiteral("Out"), QStringLiteral("notInRoom")), Kind::notInRoom},
        RejoinRefusal {"roomLocked", refuse(409, QStringLiteral("Locked"), QStringLiteral("roomLocked")),
                       Kind::roomLocked},
        RejoinRefusal {"unauthorised", refuse(401, QStringLiteral("Sign in")),
                       CallEndReason::serverMessage(QStringLiteral("Sign in"))},
        RejoinRefusal {"forbidden", refuse(403, QStringLiteral("Not yours")),
                       CallEndReason::serverMessage(QStringLiteral("Not yours"))},
        RejoinRefusal {"notFound", refuse(404, QStringLiteral("Gone")),
                       CallEndReason::serverMessage(QStringLiteral("Gone"))}),
    [](const ::testing::TestParamInfo<RejoinRefusal> &info) { return std::string(info.param.name); });

struct EndingCause
{
    const char *name;
    MediaDisconnectCause cause;
    LoopbackMediaHub::ReportOrder order;
    Kind expected;
};

void PrintTo(const EndingCause &param, std::ostream *out)
{
    *out << param.name;
}

class CallSessionEndingCause : public CallSessionRejoin, public ::testing::WithParamInterface<EndingCause>
{
};

TEST_P(CallSessionEndingCause, EndsWithItsReasonInEitherOrder)
{
    dropAda(GetParam().cause, GetParam().order);
    ASSERT_TRUE(waitUntil([&] { return ada().state().kind() == CallState::Kind::failed; }));
    // Let late reports arrive before looking, so that a second report can't replace the reason or
    // start a rejoin unnoticed.
    settle();
    EXPECT_EQ(ada().state(), CallState::failed(GetParam().expected));
    EXPECT_FALSE(ada().isRejoining());
    EXPECT_FALSE(identitiesInCall().contains(adaId));
    // The one grant request is the join's from SetUp; a rejoin would have added another.
    EXPECT_EQ(requestsTo(grantPath()), 1);

    ada().acknowledgeEnding();
    EXPECT_EQ(ada().state(), CallState::Kind::idle);
}

using Order = LoopbackMediaHub::ReportOrder;
// Each cause is listed once for either order with the same expected reason, so the outcome can't
// depend on which report comes first.
INSTANTIATE_TEST_SUITE_P(Causes, CallSessionEndingCause,
                         ::testing::Values(EndingCause {"removedStateFirst", MediaDisconnectCause::participantRemoved,
                                                        Order::stateFirst, Kind::removedFromRoom},
                                           EndingCause {"removedCauseFirst", MediaDisconnectCause::participantRemoved,
                                                        Order::causeFirst, Kind::removedFromRoom},
                                           EndingCause {"takeoverStateFirst", MediaDisconnectCause::duplicateIdentity,
                                                        Order::stateFirst, Kind::joinedElsewhere},
                                           EndingCause {"takeoverCauseFirst", MediaDisconnectCause::duplicateIdentity,
                                                        Order::causeFirst, Kind::joinedElsewhere},
                                           EndingCause {"closedStateFirst", MediaDisconnectCause::roomDeleted,
                                                        Order::stateFirst, Kind::roomClosed},
                                           EndingCause {"closedCauseFirst", MediaDisconnectCause::roomDeleted,
                                                        Order::causeFirst, Kind::roomClosed},
                                           EndingCause {"notPermittedStateFirst", MediaDisconnectCause::notPermitted,
                                                        Order::stateFirst, Kind::notPermitted},
                                           EndingCause {"notPermittedCauseFirst", MediaDisconnectCause::notPermitted,
                                                        Order::causeFirst, Kind::notPermitted}),
                         [](const ::testing::TestParamInfo<EndingCause> &info) {
                             return std::string(info.param.name);
                         });

// The causes share one call: waiting for the rejoin at the end of each round is what leaves Ada
// connected for the next drop.
TEST_F(CallSessionRejoin, CausesWithoutAVerdictRejoin)
{
    for (const MediaDisconnectCause cause : {MediaDisconnectCause::serverShutdown, MediaDisconnectCause::stateMismatch,
                                             MediaDisconnectCause::joinFailure, MediaDisconnectCause::other}) {
        dropAda(cause, Order::causeFirst);
        ASSERT_TRUE(waitUntilRejoined()) << describe(cause).toStdString();
    }
}

TEST_F(CallSessionRejoin, TheSameIdentityJoiningElsewhereEndsTheFirstCall)
{
    // A second session with Ada's own token has the same identity in the room. The first call has
    // to end rather than rejoin, or the two sessions would keep pushing each other out.
    std::unique_ptr<CallSession> second = engineFor(QStringLiteral("tok-ada"));
    EXPECT_TRUE(await(second->join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state().kind() == CallState::Kind::failed; }));
    EXPECT_EQ(ada().state(), CallState::failed(Kind::joinedElsewhere));
    ASSERT_TRUE(waitUntil([&] { return second->state() == CallState::Kind::connected; }));
}

TEST_F(CallSessionRejoin, LeaveWhileTheGrantIsOnItsWayEndsIdle)
{
    service.script("POST", grantPath(), adasGrant(roomId, 200ms));
    // Without this the join's own grant request would already satisfy the wait below, and the
    // leave would come before the rejoin had asked for anything.
    service.clearRequests();
    dropAda();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(grantPath()) == 1; }));
    await(ada().leave());
    EXPECT_EQ(ada().state(), CallState::Kind::idle);
    EXPECT_FALSE(ada().isRejoining());
    // Past the grant's answer.
    settle();
    EXPECT_EQ(ada().state(), CallState::Kind::idle);
    EXPECT_EQ(requestsTo(grantPath()), 1);
    EXPECT_EQ(ada().grant(), std::nullopt);
    EXPECT_FALSE(identitiesInCall().contains(adaId));
}

// The media room lets the attempt's connect finish although the leave came
// first.
TEST_F(CallSessionRejoin, LeaveDuringASlowAttemptLeavesTheRoomAgain)
{
    // Set after the fixture's join, so only the rejoin's connect is slow. It stays in connecting
    // until connects is advanced, which leaves room for the leave.
    hub.setConnectDuration(100ms, connects.clock().sleep);
    dropAda();
    ASSERT_TRUE(waitUntil([&] { return ada().mediaRoom()->connectionState() == MediaConnectionState::connecting; }));
    await(ada().leave());
    connects.advance(100ms);
    settle();
    EXPECT_EQ(ada().state(), CallState::Kind::idle);
    EXPECT_EQ(states, (QStringList {"reconnecting", "idle"}));
    EXPECT_EQ(ada().mediaRoom()->connectionState(), MediaConnectionState::disconnected);
    EXPECT_FALSE(identitiesInCall().contains(adaId));
}

// Attempts whose failure the media room reports as Connecting, then
// Disconnected, are still the one rejoin's to retry.
TEST_F(CallSessionRejoin, AttemptsThatReportTheirFailureKeepTheBackOffAndTheState)
{
    hub.setReportsFailedConnects(true);
    hub.failNextConnections(3);
    dropAda();
    ASSERT_TRUE(waitUntilRejoined());
    // Same waits as when failures go unreported: a Disconnected caused by an attempt neither
    // starts a second rejoin nor sets the back-off to half a second again.
    EXPECT_EQ(clock.waits(), (QList<VirtualClock::Duration> {500ms, 1000ms, 2000ms, 4000ms}));
    EXPECT_EQ(states, (QStringList {"reconnecting", "connected"}));
}

// What the user turned off before the drop stays off after the rejoin.
struct LocalMediaBeforeDrop
{
    const char *name;
    bool microphone;
    bool camera;
    bool deafened;
};

void PrintTo(const LocalMediaBeforeDrop &c, std::ostream *out)
{
    *out << c.name;
}

class CallSessionRejoinMedia : public CallSessionRejoin, public ::testing::WithParamInterface<LocalMediaBeforeDrop>
{
};

TEST_P(CallSessionRejoinMedia, BringsBackTheMicrophoneAndCameraAsTheUserLeftThem)
{
    // Deafening comes last and silences the microphone without clearing the user's choice of
    // camera. In the Deafened case the microphone is on and deafened is true, so the microphone is
    // expected off and the camera on.
    const LocalMediaBeforeDrop &c = GetParam();
    await(ada().ownMedia()->setMicrophone(c.microphone, CallOwnMedia::SwitchedBy::user));
    await(ada().ownMedia()->setCamera(c.camera));
    await(ada().ownMedia()->setDeafened(c.deafened));

    dropAda();
    ASSERT_TRUE(waitUntilRejoined());
    settle();

    EXPECT_EQ(ada().ownMedia()->isMicrophoneEnabled(), c.microphone && !c.deafened);
    EXPECT_EQ(ada().ownMedia()->isCameraEnabled(), c.camera);
    EXPECT_EQ(ada().ownMedia()->isDeafened(), c.deafened);
    const QList<CallParticipant> &roster = ada().roster()->participants();
    // Calling first() on an empty list is undefined, so this has to stop the test before the entry
    // is read.
    ASSERT_FALSE(roster.isEmpty());
    EXPECT_EQ(roster.first().isMicrophoneEnabled, c.microphone && !c.deafened) << "what the others see";
}

INSTANTIATE_TEST_SUITE_P(States, CallSessionRejoinMedia,
                         ::testing::Values(LocalMediaBeforeDrop {"BothOn", true, true, false},
                                           LocalMediaBeforeDrop {"MicrophoneOff", false, true, false},
                                           LocalMediaBeforeDrop {"CameraOff", true, false, false},
                                           LocalMediaBeforeDrop {"BothOff", false, false, false},
                                           LocalMediaBeforeDrop {"Deafened", true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The rejoin turns the camera back on once the microphone is open; what the
// user turns off meanwhile stays off.
TEST_F(CallSessionRejoin, WhatTheUserTurnsOffWhileTheMicrophoneOpensStaysOff)
{
    LoopbackMediaRoom &media = roomOf(ada());
    media.holdEnables(MediaTrackSource::microphone);
    dropAda();
    // The first turn-on belongs to the join in SetUp, the second to the rejoin. At two, the rejoin
    // is held inside its microphone step and hasn't yet come to the camera.
    ASSERT_TRUE(waitUntil([&] { return media.turnOns(MediaTrackSource::microphone) == 2; }));
    await(ada().ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));
    await(ada().ownMedia()->setCamera(false));
    media.releaseEnables(MediaTrackSource::microphone);
    // This needs to see isRejoining first, so it passes only if the rejoin is still running when
    // the held microphone is released.
    ASSERT_TRUE(waitUntilRejoined());
    settle();

    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled());
    EXPECT_FALSE(ada().ownMedia()->isCameraEnabled());
    // The hub's copy is checked as well as the session's own flags: a track published after the
    // user's switch-off would show here even if the flags said off.
    const std::optional<MediaParticipant> own = hub.participant(roomId, adaId);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->isMicrophoneEnabled()) << "what the others see";
    EXPECT_FALSE(own->isCameraEnabled()) << "what the others see";
}

TEST_F(CallSessionRejoin, LeaveDuringTheCallStartsNoRejoin)
{
    await(ada().leave());
    settle();
    // A leave goes straight to idle without passing through reconnecting, although it too
    // disconnects the media room.
    EXPECT_EQ(states, (QStringList {"idle"}));
    EXPECT_TRUE(clock.waits().isEmpty());
}

} // namespace
