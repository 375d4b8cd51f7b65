/*
 * Drives a call session that is refused a locked room and knocks until it is admitted, declined,
 * cancelled or left. The fixture locks the room with Bo inside and each test joins as Ada. Hooks
 * on clock.onWait change the service or the session at a chosen virtual second, ahead of the
 * requests that follow that wait; recorded states, request counts and waits then show what the
 * loop did. Connecting runs on a second clock, connects, so a test can stop between grant and
 * connection.
 */
#include "call/CallFixture.h"

namespace {

using Kind = CallEndReason::Kind;
using namespace std::chrono_literals;

// Ada knocks on the room that Bo, inside the call, has locked.
class CallSessionKnock : public CallFixture
{
protected:
    // Bo holds the lock and is also a participant, so a knock has someone to reach and the
    // knocking state says isReachingAnyone: true.
    void SetUp() override
    {
        CallFixture::SetUp();
        room().locked = true;
        room().lockedBy = boId;
        room().participants.append(boId);
    }

    QString knockPath() const { return QStringLiteral("/rooms/%1/knock").arg(roomId); }
    // Changes what the service will grant but tells Ada's session nothing; a test that wants the
    // session informed calls ada().knockAnswered() too.
    void answerKnock(bool approved) { service.workspaceState().answerKnock(roomId, adaId, approved); }
};

TEST_F(CallSessionKnock, AdmittedOnTheGrantTryAfterTheApproval)
{
    clock.onWait = [this](VirtualClock::Duration now) {
        if (now == 12s) {
            answerKnock(true);
            ada().knockAnswered(true);
        }
    };
    EXPECT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
    EXPECT_EQ(states,
              (QStringList {"connecting", "knocking(roomId: " + roomId + ", isReachingAnyone: true)", "connected"}));
    // The join's request, the refused try at 6 s and the granted one at 12 s.
    EXPECT_EQ(requestsTo(grantPath()), 3);
    EXPECT_EQ(requestsTo(knockPath()), 1);
    EXPECT_TRUE(identitiesInCall().contains(adaId));
}

TEST_F(CallSessionKnock, DeclinedAnswerEndsTheKnocking)
{
    EXPECT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state().kind() == CallState::Kind::knocking; }));
    answerKnock(false);
    ada().knockAnswered(false);
    EXPECT_EQ(ada().state(), CallState::failed(Kind::knockDeclined));
    // One more try may already be under way when the answer comes, so the count may grow by one,
    // but not go on growing.
    const int tries = requestsTo(grantPath());
    settle();
    EXPECT_LE(requestsTo(grantPath()), tries + 1);
    EXPECT_EQ(ada().state(), CallState::failed(Kind::knockDeclined));
}

TEST_F(CallSessionKnock, AnswersOutsideKnockingAndApprovalsChangeNothing)
{
    ada().knockAnswered(false);
    EXPECT_EQ(ada().state(), CallState::Kind::idle);
    EXPECT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state().kind() == CallState::Kind::knocking; }));
    // An approval alone leaves the knocking state as it is, since admission comes from a later
    // grant try. A second join meanwhile yields false, and the leave ends the loop.
    const CallState knocking = ada().state();
    ada().knockAnswered(true);
    EXPECT_EQ(ada().state(), knocking);
    EXPECT_FALSE(await(ada().join(roomId)));
    await(ada().leave());
}

// Each request is stamped with the virtual time of the wait before it.
TEST_F(CallSessionKnock, KnocksEveryThirtySecondsAndTriesTheGrantEverySix)
{
    QStringList schedule;
    qsizetype seen = 0;
    VirtualClock::Duration lastWait {0};
    const auto stamp = [&] {
        const QList<FakeRequest> &requests = service.requests();
        // The index carries over between calls, so each request is listed once. Whatever isn't a
        // knock is listed as a grant, so a request to another path would appear as an extra entry.
        for (; seen < requests.size(); ++seen) {
            const bool isKnock = requests[seen].path() == knockPath();
            schedule.append(QStringLiteral("%1 %2").arg(lastWait.count() / 1000).arg(isKnock ? "knock" : "grant"));
        }
    };
    clock.onWait = [&](VirtualClock::Duration now) {
        // Stamp before moving lastWait on: requests found at the 6 s wait followed time 0 and must
        // read "0".
        stamp();
        lastWait = now;
        if (now >= 66s) {
            ada().cancelKnocking();
        }
    };
    service.clearRequests();
    EXPECT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::idle; }));
    settle();
    stamp();
    EXPECT_EQ(schedule,
              (QStringList {"0 grant", "0 knock", "6 grant", "12 grant", "18 grant", "24 grant", "30 knock", "30 grant",
                            "36 grant", "42 grant", "48 grant", "54 grant", "60 knock", "60 grant"}));
    // The waits end at 6, 12 and so on up to 66 s, which makes 11; the last one cancels, so
    // nothing is stamped 66.
    EXPECT_EQ(clock.waits().size(), 11);
}

TEST_F(CallSessionKnock, ARepeatedKnockReportsWhetherItReachedAnyone)
{
    clock.onWait = [this](VirtualClock::Duration now) {
        // Bo goes at 24 s, but the session learns of it from the next knock at 30 s, ahead of the
        // cancel at 36 s.
        if (now == 24s) {
            room().participants.removeAll(boId);
        }
        if (now == 36s) {
            ada().cancelKnocking();
        }
    };
    EXPECT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::idle; }));
    EXPECT_EQ(states,
              (QStringList {"connecting", "knocking(roomId: " + roomId + ", isReachingAnyone: true)",
                            "knocking(roomId: " + roomId + ", isReachingAnyone: false)", "idle"}));
}

TEST_F(CallSessionKnock, AdmittedButUnableToConnectEndsAsCouldNotJoin)
{
    clock.onWait = [this](VirtualClock::Duration now) {
        // The try at 6 s gets its grant and the connection then fails; that ends the call and
        // drops the grant instead of returning to knocking.
        if (now == 6s) {
            answerKnock(true);
            hub.failNextConnections(1);
        }
    };
    EXPECT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state().kind() == CallState::Kind::failed; }));
    EXPECT_EQ(ada().state(), CallState::failed(Kind::couldNotJoin));
    EXPECT_EQ(ada().grant(), std::nullopt);
    const int tries = requestsTo(grantPath());
    settle();
    EXPECT_EQ(requestsTo(grantPath()), tries);
}

TEST_F(CallSessionKnock, CancellingAtTheMomentOfAdmissionLeavesTheRoomAgain)
{
    hub.setConnectDuration(100ms, connects.clock().sleep);
    clock.onWait = [this](VirtualClock::Duration now) {
        if (now == 6s) {
            answerKnock(true);
        }
    };
    EXPECT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().mediaRoom()->connectionState() == MediaConnectionState::connecting; }));
    ada().cancelKnocking();
    // The connect finishes only after the cancel, so the session has to leave the room again;
    // otherwise Ada would stay in the call while her state says idle.
    connects.advance(100ms);
    settle();

    EXPECT_EQ(ada().state(), CallState::Kind::idle);
    EXPECT_FALSE(states.contains("connected"));
    EXPECT_EQ(ada().mediaRoom()->connectionState(), MediaConnectionState::disconnected);
    EXPECT_FALSE(identitiesInCall().contains(adaId));
}

TEST_F(CallSessionKnock, LeaveWhileKnockingStopsTheLoop)
{
    EXPECT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state().kind() == CallState::Kind::knocking; }));
    await(ada().leave());
    EXPECT_EQ(ada().state(), CallState::Kind::idle);
    const int tries = requestsTo(grantPath());
    settle();
    EXPECT_LE(requestsTo(grantPath()), tries + 1);
    EXPECT_EQ(ada().state(), CallState::Kind::idle);
    EXPECT_FALSE(identitiesInCall().contains(adaId));
}

TEST_F(CallSessionKnock, LeaveDuringTheFirstKnockNeverShowsKnocking)
{
    FakeResponse slow = FakeResponse::json(200, R"({"delivered":true})");
    slow.delay = 200ms;
    service.script("POST", knockPath(), slow);
    // Held as a task and not awaited, because a QCoro task starts at once: the leave can then come
    // while the knock's answer is still 200 ms away.
    QCoro::Task<bool> joining = ada().join(roomId);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(knockPath()) == 1; }));
    await(ada().leave());
    EXPECT_TRUE(await(std::move(joining)));
    // Past the knock's answer.
    settle();
    EXPECT_EQ(states, (QStringList {"connecting", "idle"}));
}

} // namespace
