/*
 * Follows a join from the grant request through the media connect to the opening of microphone and
 * camera, and checks the state each ending leaves. Joins are coroutines: a test awaits one to its
 * end, or keeps the task, acts in the middle and awaits it afterwards. `service` answers the grant
 * request, `hub` shows the call as the others see it, and `states` collects the states Ada's
 * engine goes through, so comparing the whole list catches a step too many. Faults and delays are
 * set before the join that is to meet them.
 */
#include "call/CallFixture.h"
#include "support/LoopbackMediaRoom.h"

namespace {

using Kind = CallEndReason::Kind;
using FakeRoutes::refuse;
using namespace std::chrono_literals;

// Nobody has joined when a test begins, which leaves room to script answers and faults first.
class CallSessionJoin : public CallFixture
{
};

// The state is waited for separately, because the join may finish before "connected" has been
// reported. Microphone and camera are read from the hub, so the check is on what reached the room,
// not on what the engine believes.
TEST_F(CallSessionJoin, ConnectsWithTheServicesGrantAndTurnsOnMicrophoneAndCamera)
{
    EXPECT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
    EXPECT_EQ(states, (QStringList {"connecting", "connected"}));
    ASSERT_TRUE(ada().grant());
    EXPECT_EQ(ada().grant()->roomId, roomId);
    const std::optional<MediaParticipant> own = hub.participant(roomId, adaId);
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isMicrophoneEnabled());
    EXPECT_TRUE(own->isCameraEnabled());
    auto *media = static_cast<LoopbackMediaRoom *>(ada().mediaRoom());
    EXPECT_EQ(media->cameraCapture(), CallSession::roomOptions().cameraCapture);
}

// False means the join was not started. The room asked for is remembered all the same, while the
// grant stays that of the running call, and the single grant request shows that the refusal came
// before the service was asked.
TEST_F(CallSessionJoin, RefusedWhileACallIsUnderWay)
{
    EXPECT_TRUE(await(ada().join(roomId)));
    EXPECT_FALSE(await(ada().join(QStringLiteral("elsewhere"))));
    EXPECT_EQ(ada().lastRequestedRoomId(), QStringLiteral("elsewhere"));
    EXPECT_EQ(ada().grant()->roomId, roomId);
    EXPECT_EQ(requestsTo(grantPath()), 1);
}

// A microphone that fails to open is no reason to end the join: the result is still true and the
// camera is turned on after it.
TEST_F(CallSessionJoin, AMicrophoneThatCannotOpenLeavesTheCallWithoutIt)
{
    roomOf(ada()).failNextEnables(MediaTrackSource::microphone, 1);
    EXPECT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
    EXPECT_FALSE(hub.participant(roomId, adaId)->isMicrophoneEnabled());
    EXPECT_TRUE(hub.participant(roomId, adaId)->isCameraEnabled());
}

// The metadata is there before the join, and its values are read without a wait, so they must be
// in place when the join finishes. Metadata that can't be read later counts as unlocked and not
// recording, and clears the name.
TEST_F(CallSessionJoin, ReadsLockAndRecordingFromTheRoomAndFollowsTheirChanges)
{
    hub.setRoomMetadata(roomId, QStringLiteral(R"({"locked":true,"lockedByName":"Bo","recording":true})"));
    EXPECT_TRUE(await(ada().join(roomId)));
    EXPECT_TRUE(ada().recordingAndLock()->isLocked());
    EXPECT_EQ(ada().recordingAndLock()->lockedByName(), QStringLiteral("Bo"));
    EXPECT_TRUE(ada().recordingAndLock()->isRecording());

    hub.setRoomMetadata(roomId, QStringLiteral("not json"));
    ASSERT_TRUE(waitUntil([&] { return !ada().recordingAndLock()->isLocked(); }));
    EXPECT_EQ(ada().recordingAndLock()->lockedByName(), QString());
    EXPECT_FALSE(ada().recordingAndLock()->isRecording());
}

// What the service answers to the grant request, and the reason the call must then end with.
struct JoinRefusal
{
    const char *name;
    FakeResponse answer;
    CallEndReason expected;
};

void PrintTo(const JoinRefusal &param, std::ostream *out)
{
    *out << param.name;
}

// Each case starts from a fresh fixture, so a scripted answer can't leak into the next one.
class CallSessionJoinRefusal : public CallFixture, public ::testing::WithParamInterface<JoinRefusal>
{
};

// The join returns true although it was refused: the result says that an attempt was made, and the
// outcome is in the state, which is already final when the join returns.
TEST_P(CallSessionJoinRefusal, EndsWithItsReason)
{
    service.script("POST", grantPath(), GetParam().answer);
    EXPECT_TRUE(await(ada().join(roomId)));
    EXPECT_EQ(ada().state(), CallState::failed(GetParam().expected));
    EXPECT_EQ(ada().grant(), std::nullopt);
    EXPECT_EQ(states.first(), QStringLiteral("connecting"));
}

// A known code decides the reason, and is recognised even when it arrives as the message, as in
// "codeInMessage". With an unknown code or none, the server's text is kept: 403 "No way" with
// "signInRequired" ends as the message "No way".
INSTANTIATE_TEST_SUITE_P(
    Refusals, CallSessionJoinRefusal,
    ::testing::Values(
        JoinRefusal {"roomEmpty", refuse(409, QStringLiteral("Empty"), QStringLiteral("roomEmpty")), Kind::roomEmpty},
        JoinRefusal {"notInRoom", refuse(403, QStringLiteral("Out"), QStringLiteral("notInRoom")), Kind::notInRoom},
        JoinRefusal {"roomNotLocked", refuse(409, QStringLiteral("Open"), QStringLiteral("roomNotLocked")),
                     Kind::roomNotLocked},
        JoinRefusal {"codeInMessage", refuse(409, QStringLiteral("roomEmpty")), Kind::roomEmpty},
        JoinRefusal {"otherCode", refuse(403, QStringLiteral("No way"), QStringLiteral("signInRequired")),
                     CallEndReason::serverMessage(QStringLiteral("No way"))},
        JoinRefusal {"noCode", refuse(500, QStringLiteral("Boom")),
                     CallEndReason::serverMessage(QStringLiteral("Boom"))}),
    [](const ::testing::TestParamInfo<JoinRefusal> &info) { return std::string(info.param.name); });

TEST_F(CallSessionJoin, FailuresThatAreNoRefusalEndAsCouldNotJoin)
{
    // The grant request succeeds here and the media connect fails, once. The grant is dropped
    // again, and the second join goes through without a leave in between.
    hub.failNextConnections(1);
    EXPECT_TRUE(await(ada().join(roomId)));
    EXPECT_EQ(ada().state(), CallState::failed(Kind::couldNotJoin));
    EXPECT_EQ(ada().grant(), std::nullopt);

    // From a failure a new join is allowed.
    EXPECT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
}

// The name given with the code is the one the room shows. No room id was asked for, so none is
// remembered.
TEST_F(CallSessionJoin, InstantRoomJoinsByItsCode)
{
    const QString code = *room().inviteCode;
    EXPECT_TRUE(await(ada().joinInstantRoom(code, QStringLiteral("Ada L."))));
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
    EXPECT_EQ(hub.participant(roomId, adaId)->name, QStringLiteral("Ada L."));
    EXPECT_EQ(ada().lastRequestedRoomId(), std::nullopt);
}

TEST_F(CallSessionJoin, LockedInstantRoomEndsWithoutKnocking)
{
    room().locked = true;
    room().lockedBy = boId;
    EXPECT_TRUE(await(ada().joinInstantRoom(*room().inviteCode, QStringLiteral("Ada"))));
    EXPECT_EQ(ada().state(), CallState::failed(Kind::roomLockedNoRetry));
    // Gives a knock time to reach the service, so that the empty list means none was sent.
    settle();
    EXPECT_TRUE(service.workspaceState().knocks().empty());
}

TEST_F(CallSessionJoin, LeaveWhileTheGrantIsOnItsWayConnectsNothingLater)
{
    // The grant takes 200 ms, which leaves time to leave after the request has gone out but before
    // its answer is back.
    service.script("POST", grantPath(), adasGrant(roomId, 200ms));
    QCoro::Task<bool> joining = ada().join(roomId);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(grantPath()) == 1; }));
    await(ada().leave());
    EXPECT_EQ(ada().state(), CallState::Kind::idle);
    // The task still has to be awaited to its end: the late grant arrives within it and must
    // neither be kept nor lead to a connect.
    EXPECT_TRUE(await(std::move(joining)));
    settle();
    EXPECT_EQ(ada().state(), CallState::Kind::idle);
    EXPECT_EQ(ada().grant(), std::nullopt);
    EXPECT_TRUE(identitiesInCall().isEmpty());
}

// The media room lets the connect finish although the leave came first.
TEST_F(CallSessionJoin, LeaveDuringASlowMediaConnectLeavesTheRoomAgainUntouched)
{
    // The connect sleeps on the fixture's clock, not on real time, so it stays pending until the
    // test advances that clock by the same 100 ms.
    hub.setConnectDuration(100ms, connects.clock().sleep);
    QCoro::Task<bool> joining = ada().join(roomId);
    ASSERT_TRUE(waitUntil([&] { return ada().mediaRoom()->connectionState() == MediaConnectionState::connecting; }));
    await(ada().leave());
    connects.advance(100ms);
    EXPECT_TRUE(await(std::move(joining)));
    settle();

    EXPECT_EQ(ada().state(), CallState::Kind::idle);
    // "connected" must not appear even briefly, although the media connect went through after the
    // leave.
    EXPECT_EQ(states, (QStringList {"connecting", "idle"}));
    EXPECT_EQ(ada().grant(), std::nullopt);
    EXPECT_EQ(ada().mediaRoom()->connectionState(), MediaConnectionState::disconnected);
    EXPECT_TRUE(identitiesInCall().isEmpty());
    EXPECT_TRUE(ada().roster()->participants().isEmpty());
}

// A mute made while the call still says connecting is the user's choice like
// any other: neither the end of the join nor a drop right after it brings the
// microphone back.
TEST_F(CallSessionJoin, AMuteWhileConnectingHoldsThroughTheJoinAndARejoin)
{
    hub.setConnectDuration(100ms, connects.clock().sleep);
    QCoro::Task<bool> joining = ada().join(roomId);
    ASSERT_TRUE(waitUntil([&] { return ada().mediaRoom()->connectionState() == MediaConnectionState::connecting; }));
    ASSERT_EQ(ada().state(), CallState::Kind::connecting);
    await(ada().ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));
    // Applies to later connects: the one under way still needs the clock advanced, but the rejoin
    // below must not sleep on a clock that nobody moves again.
    hub.setConnectDuration(0ms);
    connects.advance(100ms);
    EXPECT_TRUE(await(std::move(joining)));
    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled()) << "after the join";

    hub.disconnectParticipant(roomId, adaId, MediaDisconnectCause::connectionLost,
                              LoopbackMediaHub::ReportOrder::stateFirst);
    // The rejoin has to be seen to begin first. Right after the drop the engine may still say
    // connected and not rejoining, which would satisfy the next wait before anything had happened.
    ASSERT_TRUE(waitUntil([&] { return ada().isRejoining(); }));
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected && !ada().isRejoining(); }));
    settle();
    EXPECT_FALSE(ada().ownMedia()->isMicrophoneEnabled()) << "after the rejoin";
    const std::optional<MediaParticipant> own = hub.participant(roomId, adaId);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->isMicrophoneEnabled()) << "what the others see";
}

// The reports of the failed attempt arrive after the join has settled.
TEST_F(CallSessionJoin, AFailedConnectThatReportsConnectingAndDisconnectedStillEndsCouldNotJoin)
{
    hub.setReportsFailedConnects(true);
    hub.failNextConnections(1);
    EXPECT_TRUE(await(ada().join(roomId)));
    // Lets the late reports in before the state is compared; they must neither replace the failure
    // nor add a state of their own.
    settle();
    EXPECT_EQ(ada().state(), CallState::failed(Kind::couldNotJoin));
    EXPECT_EQ(states, (QStringList {"connecting", CallState::failed(Kind::couldNotJoin).description()}));
}

// Leaving clears the grant but keeps the last requested room. The state is checked again after
// settle() because the room's own disconnect report arrives later and must not be taken for a lost
// call that calls for a rejoin.
TEST_F(CallSessionJoin, LeaveDisconnectsAndResets)
{
    EXPECT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
    await(ada().leave());
    EXPECT_EQ(ada().state(), CallState::Kind::idle);
    EXPECT_EQ(ada().grant(), std::nullopt);
    EXPECT_EQ(ada().lastRequestedRoomId(), roomId);
    EXPECT_TRUE(identitiesInCall().isEmpty());
    settle();
    EXPECT_EQ(ada().state(), CallState::Kind::idle);
    EXPECT_FALSE(ada().isRejoining());
    EXPECT_EQ(states, (QStringList {"connecting", "connected", "idle"}));
}

// Each engine lists just the other as remote. When Bo leaves, Ada's call goes on without him.
TEST_F(CallSessionJoin, TwoEnginesInOneCallSeeEachOther)
{
    std::unique_ptr<CallSession> bo = engineFor(QStringLiteral("tok-bo"));
    EXPECT_TRUE(await(ada().join(roomId)));
    EXPECT_TRUE(await(bo->join(roomId)));
    ASSERT_TRUE(waitUntil(
        [&] { return ada().state() == CallState::Kind::connected && bo->state() == CallState::Kind::connected; }));
    EXPECT_EQ(identitiesInCall(), (QStringList {adaId, boId}));
    ASSERT_EQ(ada().mediaRoom()->remoteParticipants().size(), 1);
    EXPECT_EQ(ada().mediaRoom()->remoteParticipants().first().identity, boId);
    EXPECT_EQ(bo->mediaRoom()->remoteParticipants().first().identity, adaId);

    await(bo->leave());
    settle();
    EXPECT_TRUE(ada().mediaRoom()->remoteParticipants().isEmpty());
    EXPECT_EQ(ada().state(), CallState::Kind::connected);
}

// The join turns the camera on once the microphone is open. A switch the user
// makes while the microphone still opens is their latest choice: the rest of
// the join neither undoes it nor opens the camera a second time.
struct SwitchWhileTheMicrophoneOpens
{
    const char *name;
    // Made in this order while the microphone is still opening; the last switch of a device
    // decides its end state.
    QList<std::pair<MediaTrackSource, bool>> switches;
    bool microphoneOn;
    bool cameraOn;
};

void PrintTo(const SwitchWhileTheMicrophoneOpens &param, std::ostream *out)
{
    *out << param.name;
}

class CallSessionJoinSwitch : public CallFixture, public ::testing::WithParamInterface<SwitchWhileTheMicrophoneOpens>
{
};

// The microphone is held half open, so the join stops at a known point, and the user's switches
// fall between its two device steps. The end state is compared in the hub and in the engine, which
// must agree.
TEST_P(CallSessionJoinSwitch, WhileTheMicrophoneOpensHoldsThroughTheJoin)
{
    LoopbackMediaRoom &media = roomOf(ada());
    media.holdEnables(MediaTrackSource::microphone);
    QCoro::Task<bool> joining = ada().join(roomId);
    // Once the turn-on has been counted, the join is really waiting for the microphone; switching
    // earlier would test another moment.
    ASSERT_TRUE(waitUntil([&] { return media.turnOns(MediaTrackSource::microphone) == 1; }));
    // The switches are started but not awaited yet, since one may itself have to wait for the held
    // microphone. Tasks can only be moved, hence std::vector, which doesn't need copies.
    std::vector<QCoro::Task<>> switching;
    for (const auto &[device, enabled] : GetParam().switches) {
        switching.push_back(device == MediaTrackSource::camera
                                ? ada().ownMedia()->setCamera(enabled)
                                : ada().ownMedia()->setMicrophone(enabled, CallOwnMedia::SwitchedBy::user));
    }
    // Has to come before the awaits: the join can't finish while the microphone is held.
    media.releaseEnables(MediaTrackSource::microphone);
    EXPECT_TRUE(await(std::move(joining)));
    for (QCoro::Task<> &switched : switching) {
        await(std::move(switched));
    }
    settle();

    const std::optional<MediaParticipant> own = hub.participant(roomId, adaId);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->isMicrophoneEnabled(), GetParam().microphoneOn);
    EXPECT_EQ(own->isCameraEnabled(), GetParam().cameraOn);
    EXPECT_EQ(ada().ownMedia()->isMicrophoneEnabled(), GetParam().microphoneOn);
    EXPECT_EQ(ada().ownMedia()->isCameraEnabled(), GetParam().cameraOn);
    // Holds for every case. In "cameraOnAndOff" the one opening is the user's, and the join must
    // not add its own after the camera was switched off; in "none" it is the join's.
    EXPECT_EQ(media.turnOns(MediaTrackSource::camera), 1) << "the camera opens once";
}

// A switch of one device leaves the join's plan for the other alone: "microphoneOff" still ends
// with the camera on.
INSTANTIATE_TEST_SUITE_P(
    Switches, CallSessionJoinSwitch,
    ::testing::Values(
        SwitchWhileTheMicrophoneOpens {"none", {}, true, true},
        SwitchWhileTheMicrophoneOpens {"cameraOn", {{MediaTrackSource::camera, true}}, true, true},
        SwitchWhileTheMicrophoneOpens {
            "cameraOnAndOff", {{MediaTrackSource::camera, true}, {MediaTrackSource::camera, false}}, true, false},
        SwitchWhileTheMicrophoneOpens {"microphoneOff", {{MediaTrackSource::microphone, false}}, false, true},
        SwitchWhileTheMicrophoneOpens {"microphoneOffAndOn",
                                       {{MediaTrackSource::microphone, false}, {MediaTrackSource::microphone, true}},
                                       true,
                                       true}),
    [](const ::testing::TestParamInfo<SwitchWhileTheMicrophoneOpens> &info) { return std::string(info.param.name); });

} // namespace
