/*
 * Checks which step a ReconnectPolicy picks after a setback: resume the session, join again after
 * a wait, or give up with a cause. A table of situations runs against one policy with three short
 * waits, each row as a test of its own. Two more tests take a policy with no waits and the default
 * one, which is driven through failure after failure until it gives up. The policy is const
 * throughout, so the count of failed joins comes in with each situation rather than being kept by
 * it.
 */
#include "platform/livekit/ReconnectPolicy.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Setback = ReconnectPolicy::Setback;
using Action = ReconnectPolicy::Step::Action;
using Cause = MediaDisconnectCause;

// Builds the error a failed join ends with. The refusal is a cause that may come with any kind of
// error, not just with Kind::refused; one row of the table relies on that.
MediaRoomError failure(MediaRoomError::Kind kind, std::optional<Cause> refusal = std::nullopt)
{
    return MediaRoomError(kind, QStringLiteral("a failure"), refusal);
}

// One situation and the step expected for it. Fields a row does not name keep their defaults, in
// the situation as well as in the step.
struct PolicyCase
{
    // Also becomes the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *what;
    ReconnectPolicy::Situation situation;
    ReconnectPolicy::Step step;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PolicyCase. Without it a failure would print the bytes of the struct.
void PrintTo(const PolicyCase &c, std::ostream *out)
{
    *out << c.what;
}

class ReconnectPolicyTest : public ::testing::TestWithParam<PolicyCase>
{
};

} // namespace

// With the waits 0, 0.5 and 1 s: what the room does next.
TEST_P(ReconnectPolicyTest, DecidesTheNextStep)
{
    // After a failed rejoin the count of failures is the index into these waits: 1 gives 500 ms, 2
    // gives 1000 ms, and 3 is past the end, so the policy gives up.
    const ReconnectPolicy policy({0ms, 500ms, 1000ms});
    const ReconnectPolicy::Step step = policy.next(GetParam().situation);
    EXPECT_EQ(step.action, GetParam().step.action);
    // Compared for every action, so a step that resumes or gives up must leave its wait at the
    // default.
    EXPECT_EQ(step.wait, GetParam().step.wait);
    // The cause is compared only when the policy gives up; rows that expect another action do not
    // name one.
    if (step.action == Action::giveUp) {
        EXPECT_EQ(step.cause, GetParam().step.cause);
    }
}

// A first join whose media fails does not use the waits: it is made again at 0 ms even after two
// transport failures, and gives up at the fourth, or at the second when the error is blocked. For
// a rejoin, a refusal as serverBusy or joinFailure still takes the next wait, while roomDeleted
// and participantRemoved end the call at once with that cause, and notPermitted ends it as
// joinFailure. The cause counts only on a refusal: roomDeleted on a cancelled join is tried again.
INSTANTIATE_TEST_SUITE_P(
    Situations, ReconnectPolicyTest,
    ::testing::Values(PolicyCase {"aKeptSessionIsResumed",
                                  {.setback = Setback::signallingLost, .sessionKept = true},
                                  {.action = Action::resume}},
                      PolicyCase {"aSessionNotKeptIsJoinedAgainAtOnce",
                                  {.setback = Setback::signallingLost},
                                  {.action = Action::rejoin, .wait = 0ms}},
                      PolicyCase {"aLostTransportIsJoinedAgainAtOnce",
                                  {.setback = Setback::transportLost},
                                  {.action = Action::rejoin, .wait = 0ms}},
                      PolicyCase {"aKeptSessionDoesNotSpareALostTransport",
                                  {.setback = Setback::transportLost, .sessionKept = true},
                                  {.action = Action::rejoin, .wait = 0ms}},
                      PolicyCase {"aFailedResumeIsJoinedAgainAtOnce",
                                  {.setback = Setback::resumeFailed},
                                  {.action = Action::rejoin, .wait = 0ms}},
                      PolicyCase {"aTimeOutWaitsTheNextWait",
                                  {.setback = Setback::rejoinFailed,
                                   .failedRejoins = 1,
                                   .failure = failure(MediaRoomError::Kind::timeout, Cause::joinFailure)},
                                  {.action = Action::rejoin, .wait = 500ms}},
                      PolicyCase {"aTransportThatDidNotComeUpWaitsTheNextWait",
                                  {.setback = Setback::rejoinFailed,
                                   .failedRejoins = 2,
                                   .failure = failure(MediaRoomError::Kind::transport, Cause::connectionLost)},
                                  {.action = Action::rejoin, .wait = 1000ms}},
                      PolicyCase {"aFirstJoinWhoseMediaDidNotComeUpIsMadeAgainAtOnce",
                                  {.setback = Setback::joinMediaFailed,
                                   .failedRejoins = 2,
                                   .failure = failure(MediaRoomError::Kind::transport, Cause::connectionLost)},
                                  {.action = Action::rejoin, .wait = 0ms}},
                      PolicyCase {"aFirstJoinGivesUpOnItsFourthMediaFailure",
                                  {.setback = Setback::joinMediaFailed,
                                   .failedRejoins = 4,
                                   .failure = failure(MediaRoomError::Kind::transport, Cause::connectionLost)},
                                  {.action = Action::giveUp, .cause = Cause::connectionLost}},
                      PolicyCase {"aFirstJoinWithNoRouteIsMadeAgainOnce",
                                  {.setback = Setback::joinMediaFailed,
                                   .failedRejoins = 1,
                                   .failure = failure(MediaRoomError::Kind::blocked, Cause::connectionLost)},
                                  {.action = Action::rejoin, .wait = 0ms}},
                      PolicyCase {"aFirstJoinGivesUpOnItsSecondFailureWithNoRoute",
                                  {.setback = Setback::joinMediaFailed,
                                   .failedRejoins = 2,
                                   .failure = failure(MediaRoomError::Kind::blocked, Cause::connectionLost)},
                                  {.action = Action::giveUp, .cause = Cause::connectionLost}},
                      PolicyCase {"theWaitsRunOut",
                                  {.setback = Setback::rejoinFailed,
                                   .failedRejoins = 3,
                                   .failure = failure(MediaRoomError::Kind::signalling, Cause::joinFailure)},
                                  {.action = Action::giveUp, .cause = Cause::connectionLost}},
                      PolicyCase {"aBusyServerIsTriedAgain",
                                  {.setback = Setback::rejoinFailed,
                                   .failedRejoins = 1,
                                   .failure = failure(MediaRoomError::Kind::refused, Cause::serverBusy)},
                                  {.action = Action::rejoin, .wait = 500ms}},
                      PolicyCase {"aJoinRefusedAsFailedIsTriedAgain",
                                  {.setback = Setback::rejoinFailed,
                                   .failedRejoins = 1,
                                   .failure = failure(MediaRoomError::Kind::refused, Cause::joinFailure)},
                                  {.action = Action::rejoin, .wait = 500ms}},
                      PolicyCase {"aTokenNoLongerAcceptedEndsAsAFailedJoin",
                                  {.setback = Setback::rejoinFailed,
                                   .failedRejoins = 1,
                                   .failure = failure(MediaRoomError::Kind::refused, Cause::notPermitted)},
                                  {.action = Action::giveUp, .cause = Cause::joinFailure}},
                      PolicyCase {"aDeletedRoomEndsWithItsCause",
                                  {.setback = Setback::rejoinFailed,
                                   .failedRejoins = 1,
                                   .failure = failure(MediaRoomError::Kind::refused, Cause::roomDeleted)},
                                  {.action = Action::giveUp, .cause = Cause::roomDeleted}},
                      PolicyCase {"aRemovalEndsWithItsCause",
                                  {.setback = Setback::rejoinFailed,
                                   .failedRejoins = 2,
                                   .failure = failure(MediaRoomError::Kind::refused, Cause::participantRemoved)},
                                  {.action = Action::giveUp, .cause = Cause::participantRemoved}},
                      PolicyCase {"aCauseOnAnErrorThatIsNoRefusalDoesNotEndTheCall",
                                  {.setback = Setback::rejoinFailed,
                                   .failedRejoins = 1,
                                   .failure = failure(MediaRoomError::Kind::cancelled, Cause::roomDeleted)},
                                  {.action = Action::rejoin, .wait = 500ms}}),
    [](const ::testing::TestParamInfo<PolicyCase> &info) { return std::string(info.param.what); });

// With no waits, nothing is joined again; a kept session is still resumed.
TEST(ReconnectPolicyWithoutWaits, GivesUpAsALostConnectionUnlessItCanResume)
{
    // The list type is spelled out because bare braces could also be read as a default-made
    // policy, which does have waits.
    const ReconnectPolicy policy(QList<std::chrono::milliseconds> {});
    EXPECT_EQ(policy.next({.setback = Setback::transportLost}).action, Action::giveUp);
    EXPECT_EQ(policy.next({.setback = Setback::transportLost}).cause, Cause::connectionLost);
    // A failed resume would be joined again at the first wait, and here there is none.
    EXPECT_EQ(policy.next({.setback = Setback::resumeFailed}).action, Action::giveUp);
    EXPECT_EQ(policy.next({.setback = Setback::signallingLost, .sessionKept = true}).action, Action::resume);
}

// Plays a call whose transport is lost and whose every rejoin then times out, collecting the wait
// before each join.
TEST(ReconnectPolicyByDefault, WaitsLongerBeforeEachJoinAgainThenGivesUp)
{
    const ReconnectPolicy policy;
    QList<std::chrono::milliseconds> waits;
    ReconnectPolicy::Step step = policy.next({.setback = Setback::transportLost});
    // Counting starts at 1 because the step in hand is already a join, which is taken to fail. The
    // bound of 100 ends the loop if the policy never gives up.
    for (int failed = 1; step.action == Action::rejoin && failed < 100; ++failed) {
        waits << step.wait;
        step = policy.next({.setback = Setback::rejoinFailed,
                            .failedRejoins = failed,
                            .failure = failure(MediaRoomError::Kind::timeout, Cause::joinFailure)});
    }
    // The 0 ms answers the lost transport, the other four answer failures 1 to 4, and failure 5
    // finds no wait left.
    EXPECT_EQ(waits, (QList<std::chrono::milliseconds> {0ms, 1000ms, 2000ms, 4000ms, 8000ms}));
    EXPECT_EQ(step.action, Action::giveUp);
    // The last failure carried joinFailure, but running out of waits is told as a lost connection.
    EXPECT_EQ(step.cause, Cause::connectionLost);
}
