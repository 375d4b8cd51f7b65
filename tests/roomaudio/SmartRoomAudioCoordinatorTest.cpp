/*
 * Drives a room audio coordinator through whole calls without real audio, network or waiting, and
 * checks what it sends, applies and logs. The fixture hands it fake ears and a hand-moved clock,
 * and its two callbacks append to lists that the tests read back. Most tests follow the same path:
 * start with an identity and group, set the local output, give the roster, let peers announce
 * themselves, then feed in claims, pings or fingerprints. Listener reports reach the coordinator
 * only when the main thread's event queue is run, and fingerprints are judged on a worker, so
 * tests must pump events or wait before they assert.
 */
#include "roomaudio/SmartRoomAudioCoordinator.h"

#include "roomaudio/AudioFingerprint.h"
#include "roomaudio/FakeEars.h"
#include "roomaudio/IdentityOrder.h"
#include "roomaudio/ListenerDoubles.h"
#include "roomaudio/RoomAudioPrinters.h"
#include "roomaudio/UltrasonicToken.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using Payload = SmartRoomAudioPayload;

// Unless told otherwise startAs uses this group, so a peer given kOffice shares this device's
// network group and one given kElsewhere does not.
const QString kOffice = QStringLiteral("office");
const QString kElsewhere = QStringLiteral("elsewhere");
// The values only have to encode into a well-formed fingerprint. The outcome of a match comes from
// ears.score, not from these numbers.
const std::array<float, 12> kSomeFeatures {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// One coordinator on a clock the test moves, its listener a double, with
// every message it sends and every action it delivers written down.
class Coordinator : public ::testing::Test
{
protected:
    struct Sent
    {
        Payload payload;
        bool reliable;
    };

    Coordinator()
    {
        // Both callbacks are set before start, so the first message and the first action of a call
        // are recorded too.
        coordinator.onPublish = [this](const Payload &payload, bool reliable) { sent.append({payload, reliable}); };
        coordinator.onApply = [this](const RoomAudioAction &action) { applied.append(action); };
    }

    void startAs(const QString &identity, const std::optional<QString> &group = kOffice,
                 const SmartRoomAudioPreferences &preferences = {})
    {
        coordinator.start(identity, group, preferences);
    }

    // Every participant is given its group; the default is this device's.
    void roster(const QList<SmartRoomAudioCoordinator::Peer> &peers) { coordinator.update(peers); }

    // A peer in the room on loudspeakers or a headset, taking part.
    void announce(const QString &sender, OutputDeviceKind output)
    {
        coordinator.receive({Payload::DeviceState {output}}, sender);
    }

    // Picks the messages of one kind out of everything sent, in sending order. get_if gives null
    // for the other kinds, which are skipped, so pings sent in between do not disturb a count of
    // device states.
    template<typename Kind> QList<Kind> sentOf() const
    {
        QList<Kind> found;
        for (const Sent &message : sent) {
            if (const auto *kind = std::get_if<Kind>(&message.payload.value)) {
                found.append(*kind);
            }
        }
        return found;
    }

    // Lets the listener's reports, queued for the main thread, arrive.
    static void deliverReports() { QCoreApplication::processEvents(); }

    // Lines stay in the capture for the whole test, so this list only grows. Callers compare its
    // size before and after instead of testing whether it is empty.
    QStringList probes() const { return log.lines().filter(QStringLiteral("probe ")); }

    // Sends a fingerprint and waits for its judgement.
    QString judged(const QString &sender, double score, std::optional<double> theirs)
    {
        ears.score = score;
        // Counted before the message goes in. Counted afterwards, a fast worker could already have
        // logged its line, and the wait would look for one more that never comes.
        const qsizetype before = probes().size();
        coordinator.receive({Payload::Fingerprint {AudioFingerprint::encode(kSomeFeatures), theirs}}, sender);
        // Ends at the first new probe line, whoever it is about. With another sender's fingerprint
        // still pending, the line returned may be that sender's.
        EXPECT_TRUE(spinUntil([&] { return probes().size() > before; })) << "no judgement of " << score;
        return probes().isEmpty() ? QString() : probes().last();
    }

    LogCapture log {Log::Category::audio};
    // The clock and the ears are declared before the coordinator because it is built from them.
    // Members are destroyed in reverse order, so both also outlive it.
    ManualClock time;
    FakeEars ears;
    SmartRoomAudioCoordinator coordinator {ears, time.clock()};
    QList<Sent> sent;
    // In each action the first flag is the microphone going out to the call and the second is this
    // device playing the call: {true, false} speaks but stays silent in the room.
    QList<RoomAudioAction> applied;
};

TEST_F(Coordinator, AloneInTheCallPublishesAndRendersOnceAsTheRoomAudioDevice)
{
    startAs(QStringLiteral("a1"));
    roster({{QStringLiteral("c3"), kElsewhere}});
    // A second passes so that a repeated action would show up in the list, which is compared as a
    // whole and not just by its last entry.
    time.advance(milliseconds(1000));

    EXPECT_EQ(coordinator.mode(), RoomAudioMode::idle);
    EXPECT_TRUE(coordinator.isRoomAudioDevice());
    EXPECT_EQ(applied, (QList<RoomAudioAction> {{true, true}}));
    EXPECT_FALSE(ears.isRunning()) << "nobody can share the room";
    // The log names who shares the room, and says so when nobody does.
    const QStringList modes = log.lines().filter(QStringLiteral("mode "));
    ASSERT_FALSE(modes.isEmpty());
    EXPECT_EQ(modes.last(), QStringLiteral("mode idle, room audio on us, co-located with nobody, our output unknown"));
}

TEST_F(Coordinator, DeviceStateIsForcedByANewPeerAndOtherwiseSentAtMostOnceASecond)
{
    startAs(QStringLiteral("a1"));
    roster({{QStringLiteral("b2"), kOffice}, {QStringLiteral("c3"), kOffice}});
    coordinator.updateLocalOutput(OutputDeviceKind::speakers);
    ASSERT_EQ(sentOf<Payload::DeviceState>().size(), 1);

    // The first state went out at 0 ms. At 300 ms only a peer not heard from before can get
    // another one out, and b2's second message no longer counts as that.
    time.advance(milliseconds(300));
    announce(QStringLiteral("b2"), OutputDeviceKind::speakers);
    EXPECT_EQ(sentOf<Payload::DeviceState>().size(), 2) << "a new peer's first message forces one";
    announce(QStringLiteral("b2"), OutputDeviceKind::speakers);
    coordinator.updateLocalOutput(OutputDeviceKind::headset);
    EXPECT_EQ(sentOf<Payload::DeviceState>().size(), 2) << "within a second of the last";

    // The forced state went out at 300 ms and the clock now stands at 1300 ms. Exactly one second
    // is enough for the next.
    time.advance(milliseconds(1000));
    coordinator.updateLocalOutput(OutputDeviceKind::speakers);
    EXPECT_EQ(sentOf<Payload::DeviceState>().size(), 3);
    EXPECT_TRUE(sent.last().reliable);

    coordinator.optOut();
    // Twenty seconds rule out the one-second limit as the reason for silence, and c3 has not
    // spoken before, so its message would otherwise force a state.
    time.advance(milliseconds(20000));
    announce(QStringLiteral("c3"), OutputDeviceKind::speakers);
    coordinator.updateLocalOutput(OutputDeviceKind::headset);
    EXPECT_EQ(sentOf<Payload::DeviceState>().size(), 3) << "never once opted out";
}

TEST_F(Coordinator, ADenyNamingThisDeviceReleasesItsSenderForTheRestOfTheCall)
{
    startAs(QStringLiteral("a1"));
    roster({{QStringLiteral("b2"), kOffice}});
    announce(QStringLiteral("b2"), OutputDeviceKind::speakers);
    ASSERT_EQ(coordinator.coLocated(), QSet<QString> {QStringLiteral("b2")});

    coordinator.receive({Payload::CoLocationDeny {{QStringLiteral("x9")}}}, QStringLiteral("b2"));
    EXPECT_EQ(coordinator.coLocated(), QSet<QString> {QStringLiteral("b2")}) << "names someone else";

    coordinator.receive({Payload::CoLocationDeny {{QStringLiteral("a1")}}}, QStringLiteral("b2"));
    // b2 leaves the roster and returns in the same group. The release has to outlast its roster
    // entry, or leaving and rejoining would place it in the room again.
    roster({});
    roster({{QStringLiteral("b2"), kOffice}});
    announce(QStringLiteral("b2"), OutputDeviceKind::speakers);

    EXPECT_TRUE(coordinator.coLocated().isEmpty());
    EXPECT_EQ(coordinator.mode(), RoomAudioMode::idle);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("released b2, not in this room")));
}

// One step of a judging sequence: what the fake ears will score, the level the sender reports, and
// the verdict expected at the end of the log line.
struct Probe
{
    double score;
    // Empty means the sender gave no level. The test then makes this device quiet as well.
    std::optional<double> theirs;
    const char *verdict;
};

// A sequence of probes sent by one peer in one call. The order matters, because a verdict depends
// on the misses gathered before it.
struct JudgeCase
{
    const char *name;
    std::vector<Probe> probes;
    bool deniesAtTheEnd;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure,
// where it would otherwise dump the raw bytes of the struct.
void PrintTo(const JudgeCase &judgeCase, std::ostream *out)
{
    *out << judgeCase.name;
}

// TEST_P needs a fixture that carries a parameter. Deriving from Coordinator keeps the recorders
// and helpers, and leaves the plain tests without one.
class CoordinatorJudging : public Coordinator, public ::testing::WithParamInterface<JudgeCase>
{
};

// Own audio at -20 dBFS unless a probe is quiet on both sides.
TEST_P(CoordinatorJudging, FingerprintsAreJudgedByScoreAndLoudness)
{
    startAs(QStringLiteral("a1"));
    roster({{QStringLiteral("b2"), kOffice}});
    announce(QStringLiteral("b2"), OutputDeviceKind::speakers);
    for (const Probe &probe : GetParam().probes) {
        // An amplitude of 0.1 is 20·log10(0.1) = -20 dBFS, and 0.001 is -60 dBFS. It is set before
        // each probe because it stays in force until changed.
        ears.setOwnAmplitude(probe.theirs ? std::optional(0.1f) : std::optional(0.001f));
        // Keeps the probes far enough apart for each to be judged. Sent at the same instant, the
        // second would be dropped and judged() would wait in vain.
        time.advance(milliseconds(2500));
        const QString line = judged(QStringLiteral("b2"), probe.score, probe.theirs);
        EXPECT_TRUE(line.endsWith(QStringLiteral("-> ") + QLatin1String(probe.verdict))) << line.toStdString();
    }
    const QList<Payload::CoLocationDeny> denies = sentOf<Payload::CoLocationDeny>();
    if (GetParam().deniesAtTheEnd) {
        // Comparing the whole list also proves that ruling b2 out sends a single deny, naming
        // nobody else.
        EXPECT_EQ(denies, (QList<Payload::CoLocationDeny> {{{QStringLiteral("b2")}}}));
        EXPECT_TRUE(coordinator.coLocated().isEmpty());
    } else {
        EXPECT_TRUE(denies.isEmpty());
    }
}

const Probe kWeak {0.2, -20.0, "pending"};
// The same input as kWeak. Only the number of misses before it turns the verdict from pending to
// ruledOut.
const Probe kWeakRulingOut {0.2, -20.0, "ruledOut"};
// Too low to confirm, yet high enough to clear the misses counted so far.
const Probe kMiddling {0.35, -20.0, "pending"};
const Probe kQuietWeak {0.2, std::nullopt, "pending"};

// Four weak probes rule a peer out. In the middling case two misses are wiped, so the fourth weak
// probe after the reset decides; without the reset the second would. In the quiet case the misses
// run 1, 2, 2, 2, 3, 4: had the quiet ones counted, the second of them would have ruled b2 out,
// and had they reset, the last would be only miss two.
INSTANTIATE_TEST_SUITE_P(
    Coordinator, CoordinatorJudging,
    ::testing::Values(
        JudgeCase {"ScoreAtTheThresholdConfirms", {{0.75, -20.0, "confirmed"}}, false},
        JudgeCase {"MiddlingResetsTheMisses", {kWeak, kWeak, kMiddling, kWeak, kWeak, kWeak, kWeakRulingOut}, true},
        JudgeCase {
            "QuietProbesNeitherCountNorReset", {kWeak, kWeak, kQuietWeak, kQuietWeak, kWeak, kWeakRulingOut}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Coordinator, TheProbeLineGivesScoreAndLevelsRounded)
{
    startAs(QStringLiteral("a1"));
    roster({{QStringLiteral("b7"), kOffice}});
    announce(QStringLiteral("b7"), OutputDeviceKind::speakers);

    // The score keeps three decimals and the levels one, so 0.41234 becomes 0.412 and -31.64
    // becomes -31.6. No own amplitude is set here, which prints as -inf.
    EXPECT_EQ(judged(QStringLiteral("b7"), 0.41234, -31.64),
              QStringLiteral("probe b7 score 0.412 theirs -31.6 dB ours -inf dB -> pending"));
}

TEST_F(Coordinator, AHeardTokenConfirmsEveryParticipantItBelongsTo)
{
    // Tokens are not unique to an identity. One heard token can stand for several participants,
    // and the coordinator takes them all.
    const auto [first, twin] = identitiesSharingAToken();
    startAs(QStringLiteral("a1"));
    // The listener runs because twin's group is unknown. With only kElsewhere peers, as when alone
    // in the call, it stays off. first is confirmed in spite of its other group, while c3, whose
    // token was not heard, stays out.
    roster({{first, kElsewhere}, {twin, std::nullopt}, {QStringLiteral("c3"), kElsewhere}});
    ASSERT_TRUE(ears.isRunning()) << "someone may share the room";

    ears.events()->onTokenHeard(UltrasonicToken::token(first));
    deliverReports();

    EXPECT_EQ(coordinator.acoustic(), (QSet<QString> {first, twin}));
    EXPECT_EQ(coordinator.coLocated(), (QSet<QString> {first, twin}));
}

// One device's view of a room of two. Both sides decide for themselves, so pairs of cases swap
// local and peer to show that they agree on the same device.
struct Election
{
    const char *name;
    QString local;
    OutputDeviceKind localOutput;
    QString peer;
    OutputDeviceKind peerOutput;
    std::optional<QString> roomAudioDevice; // none: this device
};

// Names the case in failure messages instead of printing its bytes.
void PrintTo(const Election &election, std::ostream *out)
{
    *out << election.name;
}

// Adds the election parameter to the shared fixture, as the judging tests do with theirs.
class CoordinatorElection : public Coordinator, public ::testing::WithParamInterface<Election>
{
};

TEST_P(CoordinatorElection, ALoudspeakerCarriesTheRoomAndTheSmallestIdentityBreaksTies)
{
    const Election &c = GetParam();
    startAs(c.local);
    coordinator.updateLocalOutput(c.localOutput);
    roster({{c.peer, kOffice}});
    announce(c.peer, c.peerOutput);

    EXPECT_EQ(coordinator.roomAudioDevice(), c.roomAudioDevice);
    // An empty roomAudioDevice() means this device carries the room, so the two answers must
    // always be opposites.
    EXPECT_EQ(coordinator.isRoomAudioDevice(), !c.roomAudioDevice);
}

const QString a1 = QStringLiteral("a1");
const QString b2 = QStringLiteral("b2");

// With both on loudspeakers a1 sorts before b2 and wins on either side: a1 gets an empty result,
// b2 gets a1. A headset on a1 overrides the order, and b2 wins in both views.
INSTANTIATE_TEST_SUITE_P(
    Coordinator, CoordinatorElection,
    ::testing::Values(
        Election {"BothOnSpeakersA1ElectsItself", a1, OutputDeviceKind::speakers, b2, OutputDeviceKind::speakers, {}},
        Election {"BothOnSpeakersB2ElectsA1", b2, OutputDeviceKind::speakers, a1, OutputDeviceKind::speakers, a1},
        Election {"A1OnAHeadsetElectsB2", a1, OutputDeviceKind::headset, b2, OutputDeviceKind::speakers, b2},
        Election {"B2ElectsItselfOverA1OnAHeadset", b2, OutputDeviceKind::speakers, a1, OutputDeviceKind::headset, {}},
        Election {"AnUnannouncedOutputCountsAsSpeakers", b2, OutputDeviceKind::headset, a1, OutputDeviceKind::unknown,
                  a1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Coordinator, InAHighRiskRoomTheFloorTakesTheMicrophoneUntilSomeoneOutsideSpeaks)
{
    startAs(b2);
    coordinator.updateLocalOutput(OutputDeviceKind::speakers);
    roster({{a1, kOffice}, {QStringLiteral("c3"), kElsewhere}});
    announce(a1, OutputDeviceKind::speakers);
    ASSERT_EQ(coordinator.mode(), RoomAudioMode::highRisk);
    EXPECT_EQ(applied.last(), (RoomAudioAction {false, false})) << "a1 carries the room";

    // The report is only queued here. The floor changes once deliverReports runs the main thread's
    // events.
    ears.events()->onVoiceActivity(true, -20);
    deliverReports();
    EXPECT_EQ(applied.last(), (RoomAudioAction {true, false})) << "b2 holds the floor";
    ASSERT_EQ(sentOf<Payload::MicClaim>().size(), 1);
    // The claim's score is the voice level as an amplitude: -20 dB gives 10^(-20/20) = 0.1.
    EXPECT_DOUBLE_EQ(sentOf<Payload::MicClaim>().first().score, 0.1);

    // Speech from outside ends the floor at once, and the yield tells the room so that the others
    // need not wait for the claim to lapse.
    coordinator.updateRemoteSpeaking(true);
    EXPECT_EQ(applied.last(), (RoomAudioAction {false, false})) << "outside speech gives it back to a1";
    EXPECT_EQ(sentOf<Payload::MicYield>().size(), 1);
}

// The call carries out each action handed to it: a change of either flag is
// one, and passes and messages that change nothing hand out nothing.
TEST_F(Coordinator, AnActionIsHandedOutWhenEitherFlagChangesAndOnlyThen)
{
    startAs(b2);
    coordinator.updateLocalOutput(OutputDeviceKind::speakers);
    roster({{a1, kOffice}, {QStringLiteral("c3"), kElsewhere}});
    announce(a1, OutputDeviceKind::speakers);
    ears.events()->onVoiceActivity(true, -20);
    deliverReports();

    // Ten rounds of 200 ms repeat an announcement and a voice report that change nothing, so both
    // the messages and the passes between them get a chance to hand out a duplicate.
    for (int tick = 0; tick < 10; ++tick) {
        announce(a1, OutputDeviceKind::speakers);
        ears.events()->onVoiceActivity(true, -20);
        deliverReports();
        time.advance(milliseconds(200));
    }

    // The three actions are: alone at first, then a1 carrying the room, then b2 taking the floor.
    // Only the first flag differs between the last two.
    EXPECT_EQ(applied, (QList<RoomAudioAction> {{true, true}, {false, false}, {true, false}}));
}

TEST_F(Coordinator, TheRoomAudioDeviceYieldsToTheFloorOnlyForAClaimFromItsRoom)
{
    startAs(a1);
    coordinator.updateLocalOutput(OutputDeviceKind::speakers);
    roster({{b2, kOffice}, {QStringLiteral("c3"), kElsewhere}});
    announce(b2, OutputDeviceKind::speakers);
    EXPECT_EQ(applied.last(), (RoomAudioAction {true, true}));

    coordinator.receive({Payload::MicClaim {1.0}}, QStringLiteral("c3"));
    EXPECT_EQ(applied.last(), (RoomAudioAction {true, true})) << "c3 is not in this room";

    // a1 gives up the microphone but goes on playing the call, since its loudspeaker still serves
    // the room. Only the first flag drops.
    coordinator.receive({Payload::MicClaim {0.2}}, b2);
    time.advance(milliseconds(800));
    coordinator.receive({Payload::MicClaim {0.2}}, b2);
    EXPECT_EQ(applied.last(), (RoomAudioAction {false, true}));

    coordinator.updateRemoteSpeaking(true);
    EXPECT_EQ(applied.last(), (RoomAudioAction {true, true}));
}

TEST_F(Coordinator, OnHeadsetsEveryoneRendersAndAFloorHeldNextDoorMutesThisDevice)
{
    startAs(a1);
    coordinator.updateLocalOutput(OutputDeviceKind::headset);
    roster({{b2, kOffice}});
    announce(b2, OutputDeviceKind::headset);
    ASSERT_EQ(coordinator.mode(), RoomAudioMode::crosstalkOnly);
    EXPECT_EQ(applied.last(), (RoomAudioAction {true, true}));

    coordinator.receive({Payload::MicClaim {0.5}}, b2);
    EXPECT_EQ(applied.last(), (RoomAudioAction {false, true}));
    // A yield returns the microphone right away, with no time passing on the clock.
    coordinator.receive({Payload::MicYield {}}, b2);
    EXPECT_EQ(applied.last(), (RoomAudioAction {true, true}));
}

TEST_F(Coordinator, TheWarningFollowsTheModeTheElectionAndTheEvidence)
{
    startAs(a1);
    // b2 is listed in the same group but has not announced itself, which is not yet enough for a
    // warning.
    roster({{b2, kOffice}});
    EXPECT_EQ(coordinator.warning(), std::nullopt);

    coordinator.updateLocalOutput(OutputDeviceKind::speakers);
    announce(b2, OutputDeviceKind::speakers);
    EXPECT_EQ(coordinator.warning(), SameRoomWarning::headphones);

    // a1 had won the tie on loudspeakers. On a headset it loses to b2, so the warning now says
    // where the audio went.
    coordinator.updateLocalOutput(OutputDeviceKind::headset);
    EXPECT_EQ(coordinator.warning(), SameRoomWarning::audioElsewhere);

    // With both on headsets no loudspeaker is left to warn about. What remains is that the shared
    // room is only inferred from the network group, which b2's ping then settles.
    announce(b2, OutputDeviceKind::headset);
    EXPECT_EQ(coordinator.warning(), SameRoomWarning::assumedRoom);

    coordinator.receive({Payload::CoLocationPing {{a1}}}, b2);
    EXPECT_EQ(coordinator.warning(), std::nullopt) << "confirmed now";
}

TEST_F(Coordinator, OptingOutHoldsUntilStopAndAStartAfterStopBeginsAfresh)
{
    const auto [first, twin] = identitiesSharingAToken();
    startAs(a1);
    coordinator.updateLocalOutput(OutputDeviceKind::headset);
    // twin never announces itself, yet the deny below must name it too. Two of the identities also
    // share a token.
    roster({{b2, kOffice}, {first, kOffice}, {twin, kOffice}});
    announce(b2, OutputDeviceKind::speakers);
    announce(first, OutputDeviceKind::speakers);
    ASSERT_EQ(coordinator.mode(), RoomAudioMode::highRisk);

    coordinator.optOut();
    // Opting out again must not send a second deny, which the comparison of the whole list below
    // checks.
    coordinator.optOut();
    EXPECT_EQ(sentOf<Payload::CoLocationDeny>(),
              (QList<Payload::CoLocationDeny> {{sortedByCodePoint({b2, first, twin})}}));
    EXPECT_EQ(coordinator.mode(), RoomAudioMode::idle);
    EXPECT_EQ(applied.last(), (RoomAudioAction {true, true}));
    EXPECT_FALSE(ears.isRunning());
    EXPECT_FALSE(ears.seeking());

    // A ping, a fingerprint, a group change and five seconds of passes could each bring
    // co-location back. None may while opted out.
    coordinator.receive({Payload::CoLocationPing {{a1}}}, b2);
    coordinator.receive({Payload::Fingerprint {AudioFingerprint::encode(kSomeFeatures), -20.0}}, first);
    coordinator.updateLocalGroupId(std::nullopt);
    time.advance(milliseconds(5000));
    EXPECT_TRUE(coordinator.coLocated().isEmpty());
    EXPECT_TRUE(coordinator.acoustic().isEmpty());

    coordinator.stop();
    // {true, true} was already the last action of the old call. A new call that still compared
    // against it would hand out nothing, and the list would stay empty.
    applied.clear();
    startAs(QStringLiteral("z9"));
    EXPECT_EQ(coordinator.mode(), RoomAudioMode::idle);
    EXPECT_FALSE(coordinator.isOptedOut());
    EXPECT_TRUE(coordinator.claims().claims().empty());
    // The output belongs to the device and not to the call, so it survives stop while the opt-out,
    // the claims and the denies do not.
    EXPECT_EQ(coordinator.localOutput(), OutputDeviceKind::headset);
    roster({{b2, kOffice}});
    EXPECT_EQ(applied, (QList<RoomAudioAction> {{true, true}})) << "the new call's first action is delivered";
    announce(b2, OutputDeviceKind::speakers);
    EXPECT_EQ(coordinator.coLocated(), QSet<QString> {b2}) << "ruled out in the last call only";
}

// --- Faults

// Bo on another network hears Ada's token, Ada's microphone hears nothing of
// Bo: Bo's ping names Ada, and Ada must take it, or her computer defers to
// Bo's while Bo's loudspeaker plays her voice into the room she speaks in.
TEST_F(Coordinator, APingNamingThisDeviceConfirmsItsSenderWhateverItsNetworkGroup)
{
    // Sorts before a1, so with both on loudspeakers this peer wins the election. That is the side
    // on which a one-way confirmation does harm.
    const QString bo = QStringLiteral("a0");
    startAs(a1);
    coordinator.updateLocalOutput(OutputDeviceKind::speakers);
    roster({{bo, kElsewhere}});
    announce(bo, OutputDeviceKind::speakers);
    ASSERT_TRUE(coordinator.coLocated().isEmpty()) << "another network group places nobody here";

    coordinator.receive({Payload::CoLocationPing {{QStringLiteral("c3")}}}, bo);
    EXPECT_TRUE(coordinator.acoustic().isEmpty()) << "a ping naming someone else confirms nobody";

    coordinator.receive({Payload::CoLocationPing {{a1}}}, bo);
    time.advance(milliseconds(1000));
    EXPECT_EQ(coordinator.acoustic(), QSet<QString> {bo});
    EXPECT_EQ(coordinator.coLocated(), QSet<QString> {bo});
    // A confirmation taken from a ping counts as acoustic but stays out of heard(). Otherwise two
    // devices could go on naming each other on no more than each other's pings.
    EXPECT_TRUE(coordinator.heard().isEmpty()) << "this device's own pings still name only what it heard";
}

// Any participant can send these as fast as it likes; the log hears of each
// sender outside the roster once a call.
TEST_F(Coordinator, APingFromOutsideTheRosterIsLoggedOncePerSenderAndCallAndConfirmsNobody)
{
    const QString stranger = QStringLiteral("a0");
    const auto untaken = [this] { return log.lines().filter(QStringLiteral("not taken")).size(); };
    startAs(a1);
    roster({{b2, kElsewhere}});
    for (int i = 0; i < 50; ++i) {
        coordinator.receive({Payload::CoLocationPing {{a1}}}, stranger);
    }
    coordinator.receive({Payload::CoLocationPing {{a1}}}, QStringLiteral("c3"));
    // Fifty pings from one stranger give one line and c3's single ping gives another.
    EXPECT_EQ(untaken(), 2);
    EXPECT_TRUE(coordinator.acoustic().isEmpty());
    EXPECT_TRUE(coordinator.coLocated().isEmpty());

    // The capture keeps its lines across stop, so the count goes from 2 to 3 when the coordinator
    // forgets whom it has already logged.
    coordinator.stop();
    startAs(a1);
    roster({{b2, kElsewhere}});
    coordinator.receive({Payload::CoLocationPing {{a1}}}, stranger);
    EXPECT_EQ(untaken(), 3) << "the next call hears of it again";
}

// How long after a judged fingerprint the next one from the same sender arrives, and whether it is
// judged.
struct FingerprintSpacing
{
    int afterMs;
    bool judged;
};

class CoordinatorFingerprintSpacing : public Coordinator, public ::testing::WithParamInterface<FingerprintSpacing>
{
};

// Fingerprints come on the sender's beat, never exactly on ours: one a
// little early is the next one, not a flood.
TEST_P(CoordinatorFingerprintSpacing, ASecondFingerprintIsJudgedOnceHalfAnIntervalHasPassed)
{
    startAs(a1);
    roster({{b2, kOffice}, {QStringLiteral("c3"), kOffice}});
    announce(b2, OutputDeviceKind::speakers);
    announce(QStringLiteral("c3"), OutputDeviceKind::speakers);
    judged(b2, 0.5, -20.0);
    // One match so far. The counts below build on this, so 2 means exactly one more.
    ASSERT_EQ(ears.matches.load(), 1);

    time.advance(milliseconds(GetParam().afterMs));
    ears.score = 0.5;
    coordinator.receive({Payload::Fingerprint {AudioFingerprint::encode(kSomeFeatures), -20.0}}, b2);
    if (GetParam().judged) {
        EXPECT_TRUE(spinUntil([&] { return ears.matches.load() == 2; }));
    } else {
        // Judged on the same worker after the one in question, if at all.
        judged(QStringLiteral("c3"), 0.5, -20.0);
        // A dropped fingerprint leaves nothing to wait for. c3's is queued behind it, so once c3's
        // is judged, b2's would have been counted too, giving 3.
        EXPECT_EQ(ears.matches.load(), 2) << "c3's alone";
    }
}

// The interval is 2500 ms, so the limit is 1250 ms and that value itself passes. 2300 ms is a
// sender running slightly ahead.
INSTANTIATE_TEST_SUITE_P(Spacing, CoordinatorFingerprintSpacing,
                         ::testing::Values(FingerprintSpacing {1000, false}, FingerprintSpacing {1250, true},
                                           FingerprintSpacing {2300, true}, FingerprintSpacing {2500, true}),
                         [](const auto &info) { return "After" + std::to_string(info.param.afterMs) + "ms"; });

// Every decision pass and every message would otherwise open the input and
// the tone output again.
TEST_F(Coordinator, AListenerThatCannotStartIsTriedLessAndLessOftenUntilTheDevicesChange)
{
    ears.failsToStart = true;
    startAs(a1);
    roster({{b2, kOffice}});
    ASSERT_EQ(ears.starts, 1);
    // The clock stands still during these messages, so a second start could only come from the
    // messages themselves.
    for (int i = 0; i < 100; ++i) {
        announce(b2, OutputDeviceKind::speakers);
    }
    EXPECT_EQ(ears.starts, 1) << "no try on every message";

    // Ten seconds in steps of 200 ms. The waits double, which puts the tries at 1 s, 3 s and 7 s
    // after the first.
    for (int tick = 0; tick < 50; ++tick) {
        time.advance(milliseconds(200));
    }
    EXPECT_EQ(ears.starts, 4) << "after 1 s, 2 s and 4 s more";

    ears.failsToStart = false;
    // Changed devices cancel the wait that has built up, so the next pass tries again.
    coordinator.noteInputDevicesChanged();
    time.advance(milliseconds(200));
    EXPECT_EQ(ears.starts, 5);
    EXPECT_TRUE(ears.isRunning());
}

TEST_F(Coordinator, AFloodOfFingerprintsIsJudgedOncePerIntervalAwayFromTheMainThread)
{
    startAs(a1);
    roster({{b2, kOffice}, {QStringLiteral("c3"), kOffice}});
    announce(b2, OutputDeviceKind::speakers);
    announce(QStringLiteral("c3"), OutputDeviceKind::speakers);
    ears.score = 0.5;
    for (int i = 0; i < 200; ++i) {
        coordinator.receive({Payload::Fingerprint {AudioFingerprint::encode(kSomeFeatures), -20.0}}, b2);
    }
    // Judged after the flood on the same worker: once it is in, the flood is.
    judged(QStringLiteral("c3"), 0.5, -20.0);
    // judged() returns at the first new probe line, which may be b2's, so both lines are awaited
    // before the matches are counted.
    ASSERT_TRUE(spinUntil([&] { return probes().size() == 2; }));

    EXPECT_EQ(ears.matches.load(), 2);
    // Matching on the main thread would let a flooding sender hold up the whole application.
    EXPECT_EQ(ears.matchesOnMainThread.load(), 0);

    time.advance(milliseconds(2500));
    judged(b2, 0.5, -20.0);
    EXPECT_EQ(ears.matches.load(), 3) << "the next interval takes one again";
}

TEST_F(Coordinator, TurningItOffMidCallStopsTheTickerAndTheListenerAndFreesTheMicrophone)
{
    // c5 sorts after b2, so b2 carries the room and this device starts out muted and silent.
    // Turning the feature off has to undo both.
    startAs(QStringLiteral("c5"));
    coordinator.updateLocalOutput(OutputDeviceKind::speakers);
    roster({{b2, kOffice}});
    announce(b2, OutputDeviceKind::speakers);
    ASSERT_EQ(applied.last(), (RoomAudioAction {false, false}));
    ASSERT_TRUE(ears.isRunning());

    SmartRoomAudioPreferences off;
    off.enabled = false;
    // Preferences change through a second start with the same identity and no stop in between, so
    // the call goes on.
    startAs(QStringLiteral("c5"), kOffice, off);
    // Cleared after the switch, so that only what is sent while turned off counts.
    sent.clear();
    time.advance(milliseconds(20000));

    EXPECT_EQ(applied.last(), (RoomAudioAction {true, true}));
    EXPECT_FALSE(ears.isRunning());
    EXPECT_TRUE(sent.isEmpty()) << "no pings, no device-state";
    EXPECT_TRUE(coordinator.coLocated().isEmpty());
    EXPECT_EQ(coordinator.warning(), std::nullopt);

    // Neither the roster nor b2's announcement is repeated. The coordinator must have kept both
    // while off to defer to b2 again within 400 ms.
    startAs(QStringLiteral("c5"));
    time.advance(milliseconds(400));
    EXPECT_EQ(applied.last(), (RoomAudioAction {false, false})) << "turned on again, it resumes";
}

} // namespace
