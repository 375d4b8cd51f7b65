/*
 * Tests smart room audio from end to end in Ada's call session. A puppet's message goes through
 * the hub to her engine and on to the coordinator, which decides whether her computer publishes
 * its microphone and renders remote audio. The engine then carries the decision out on her
 * microphone and on the subscriptions to the others' tracks, and the tests look at both the
 * decision and its effect. Ada joins before the puppets do, and their messages come last.
 * Listening is a double and time is a manual clock, so speech and waiting happen when a test says
 * so.
 */
#include "call/CallFixture.h"
#include "roomaudio/FakeEars.h"
#include "roomaudio/RoomAudioPrinters.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"
#include "support/LogCapture.h"

namespace {

// The topic that the puppets' messages are sent under.
const QString kTopic = QStringLiteral("smart-room-audio");
// Ada is given this metadata too, so a puppet with it is in her network group, and one with the
// home metadata is outside it.
const QString kOffice = QStringLiteral(R"({"networkGroupId":"office"})");
const QString kHome = QStringLiteral(R"({"networkGroupId":"home"})");

// Ada's engine with smart room audio on a listener double, her computer in
// the office network, and puppets around her who speak the protocol through
// the hub.
class CallRoomAudio : public CallFixture
{
protected:
    void TearDown() override
    {
        // The engine was given a pointer to the coordinator, so it goes first. The coordinator is
        // stopped next, and the fixture with its hub is taken down last.
        engine.reset();
        coordinator.stop();
        CallFixture::TearDown();
    }

    // Joins with the preferences already applied, so that smart room audio has them from the start
    // of the call. The network group is set after the join, when Ada is a participant on the hub
    // who can carry metadata.
    void joinAda(OutputDeviceMode output = OutputDeviceMode::forceHeadset)
    {
        SmartRoomAudioPreferences preferences;
        preferences.outputDeviceMode = output;
        engine = engineFor(QStringLiteral("tok-ada"), nullptr, &coordinator);
        engine->applySmartRoomAudio(preferences);
        ASSERT_TRUE(await(engine->join(roomId)));
        hub.setParticipantMetadata(roomId, adaId, kOffice);
        settle();
    }

    void joinPuppet(const QString &identity, const QString &metadata)
    {
        MediaParticipant puppet;
        puppet.identity = identity;
        puppet.name = identity.toUpper();
        puppet.metadata = metadata;
        MediaTrackPublication microphone;
        microphone.name = QStringLiteral("microphone");
        microphone.source = MediaTrackSource::microphone;
        puppet.tracks.append(microphone);
        hub.joinPuppet(roomId, puppet);
        // Waits until Ada's roster shows the puppet's audio track. Either value of the
        // subscription will do, because a puppet may be turned off as soon as it arrives.
        ASSERT_TRUE(waitUntil([&] { return isSubscribed(identity).has_value(); }));
    }

    // Sent in the puppet's name, then settled, so that the coordinator has weighed the message
    // when this returns. Effects that take longer, such as switching the microphone, are waited
    // for in the tests.
    void puppetSays(const QString &identity, const SmartRoomAudioPayload &payload)
    {
        hub.sendData(roomId, {payload.encoded(), kTopic, identity, true});
        settle();
    }

    // Whether Ada's computer receives the participant's microphone; none
    // while it is not in her roster.
    std::optional<bool> isSubscribed(const QString &identity) const
    {
        for (const MediaParticipant &participant : engine->mediaRoom()->remoteParticipants()) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (participant.identity == identity && track.isAudio()) {
                    return track.isSubscribed;
                }
            }
        }
        return std::nullopt;
    }

    // An empty optional equals neither true nor false, so someone missing from the roster fails in
    // either list. An empty list passes, so a test can name just the side it cares about.
    bool hearsOnly(const QStringList &heard, const QStringList &unheard) const
    {
        return std::all_of(heard.cbegin(), heard.cend(), [this](const QString &id) { return isSubscribed(id) == true; })
            && std::all_of(unheard.cbegin(), unheard.cend(),
                           [this](const QString &id) { return isSubscribed(id) == false; });
    }

    // Order matters here: the coordinator uses the ears and the engine uses the coordinator.
    // Members are destroyed in reverse, so each outlives what was built on it.
    FakeEars ears;
    SmartRoomAudioCoordinator coordinator {ears, marks.clock()};
    std::unique_ptr<CallSession> engine;
};

TEST_F(CallRoomAudio, ElsewhereInAHighRiskRoomTheMicrophoneIsOffAndNoRemoteAudioPlays)
{
    joinAda();
    joinPuppet(QStringLiteral("bo"), kOffice);
    joinPuppet(QStringLiteral("far"), kHome);

    // Bo shares Ada's network and plays through speakers, so his computer becomes the one that
    // carries the room's audio. Ada's computer must then neither send nor play.
    puppetSays(QStringLiteral("bo"), {SmartRoomAudioPayload::DeviceState {OutputDeviceKind::speakers}});

    ASSERT_TRUE(waitUntil([&] { return !engine->ownMedia()->isMicrophoneEnabled(); }));
    EXPECT_TRUE(engine->roomAudio().hasMutedMicrophone());
    EXPECT_EQ(coordinator.roomAudioDevice(), QStringLiteral("bo"));
    EXPECT_EQ(engine->roster()->sameRoomPeerName(), QStringLiteral("BO"));
    // Far is outside the room and still goes unheard, because Ada's computer renders no remote
    // audio at all in this state.
    EXPECT_TRUE(waitUntil([&] { return hearsOnly({}, {QStringLiteral("bo"), QStringLiteral("far")}); }));
}

// A peer's word is weighed against the peers the roster tells of: one who
// joins and says on the same turn that it shares this room is known by then,
// and taken at its word.
TEST_F(CallRoomAudio, ANeighbourWhoSpeaksUpOnTheTurnItJoinedIsTakenAtItsWord)
{
    joinAda();
    MediaParticipant neighbour;
    neighbour.identity = QStringLiteral("bo");
    neighbour.name = QStringLiteral("李 🦊 مرحبا\u0007");
    neighbour.metadata = kOffice;
    // Goes to the hub directly, as the joinPuppet helper would wait for the roster and let turns
    // pass between joining and speaking. The name holds a control character and must reach the
    // roster unchanged.
    hub.joinPuppet(roomId, neighbour);
    puppetSays(QStringLiteral("bo"), {SmartRoomAudioPayload::CoLocationPing {{adaId}}});

    // The ping names Ada, and that puts Bo among the peers known to be within earshot.
    EXPECT_EQ(coordinator.acoustic(), QSet<QString> {QStringLiteral("bo")});
    EXPECT_EQ(engine->roster()->sameRoomPeerName(), neighbour.name);
}

// Newly published tracks come subscribed; while this computer plays no
// remote audio they must not.
TEST_F(CallRoomAudio, ANewcomerIsNotHeardWhileRemoteAudioIsOff)
{
    joinAda();
    joinPuppet(QStringLiteral("bo"), kOffice);
    puppetSays(QStringLiteral("bo"), {SmartRoomAudioPayload::DeviceState {OutputDeviceKind::speakers}});
    ASSERT_TRUE(waitUntil([&] { return !engine->ownMedia()->isMicrophoneEnabled(); }));

    // The helper returns once the newcomer's track is on the roster, possibly still subscribed, so
    // the check below waits for it to be turned off.
    joinPuppet(QStringLiteral("late"), kHome);

    EXPECT_TRUE(waitUntil([&] { return isSubscribed(QStringLiteral("late")) == false; }));
    // The action is the same as before the newcomer came, so turning the new track off has to
    // follow from the roster change and not from a new decision.
    EXPECT_EQ(coordinator.lastAction(), (RoomAudioAction {false, false})) << "no new action came";
}

TEST_F(CallRoomAudio, NotMyRoomBringsBackEveryoneAndLeavesTheMicrophoneOff)
{
    joinAda();
    joinPuppet(QStringLiteral("bo"), kOffice);
    joinPuppet(QStringLiteral("far"), kHome);
    puppetSays(QStringLiteral("bo"), {SmartRoomAudioPayload::DeviceState {OutputDeviceKind::speakers}});
    ASSERT_TRUE(waitUntil([&] { return engine->roomAudio().hasMutedMicrophone(); }));

    // Ada says that she does not share Bo's room. Remote audio comes back, but her microphone
    // stays off, so that she is not put on the air without asking for it.
    engine->roomAudio().answerNotMyRoom();

    EXPECT_TRUE(waitUntil([&] { return hearsOnly({QStringLiteral("bo"), QStringLiteral("far")}, {}); }));
    EXPECT_FALSE(engine->ownMedia()->isMicrophoneEnabled());
    // The microphone is off and yet no longer held by the room: from here on it is up to Ada to
    // turn it on.
    EXPECT_FALSE(engine->roomAudio().hasMutedMicrophone());
    EXPECT_EQ(coordinator.warning(), std::nullopt);
}

// On headsets the action stays publish and render throughout, so only the
// change of who shares the room can bring the neighbour's audio back.
TEST_F(CallRoomAudio, AfterNotMyRoomAFormerNeighbourIsHeardAgainThoughTheActionIsUnchanged)
{
    joinAda();
    joinPuppet(QStringLiteral("bo"), kOffice);
    joinPuppet(QStringLiteral("far"), kHome);
    puppetSays(QStringLiteral("bo"), {SmartRoomAudioPayload::DeviceState {OutputDeviceKind::headset}});
    ASSERT_EQ(coordinator.mode(), RoomAudioMode::crosstalkOnly);
    // Bo goes unheard because he is in the same room and Ada hears him directly. Far is heard,
    // since on headsets the action still renders remote audio.
    ASSERT_TRUE(waitUntil([&] { return hearsOnly({QStringLiteral("far")}, {QStringLiteral("bo")}); }));

    engine->roomAudio().answerNotMyRoom();

    EXPECT_EQ(coordinator.lastAction(), (RoomAudioAction {true, true}));
    EXPECT_TRUE(waitUntil([&] { return hearsOnly({QStringLiteral("bo"), QStringLiteral("far")}, {}); }));
}

// One way of turning the microphone on, and whether it should count as leaving smart room audio.
struct Unmute
{
    const char *name;
    OutputDeviceKind neighbourOutput;
    CallOwnMedia::SwitchedBy switchedBy;
    bool optsOut;
};

// Lets GoogleTest print the row by its name.
void PrintTo(const Unmute &c, std::ostream *out)
{
    *out << c.name;
}

class CallUnmuteInARoom : public CallRoomAudio, public ::testing::WithParamInterface<Unmute>
{
};

TEST_P(CallUnmuteInARoom, OnlyTheUsersOwnUnmuteInAHighRiskRoomElsewhereOptsOut)
{
    const Unmute &c = GetParam();
    joinAda();
    joinPuppet(QStringLiteral("bo"), kOffice);
    puppetSays(QStringLiteral("bo"), {SmartRoomAudioPayload::DeviceState {c.neighbourOutput}});
    // Switches the microphone off as the user first, so that the unmute below is a real change in
    // the headset row too, where the room leaves the microphone on.
    await(engine->ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));

    await(engine->ownMedia()->setMicrophone(true, c.switchedBy));
    settle();

    EXPECT_EQ(coordinator.isOptedOut(), c.optsOut);
    // The microphone comes on in all three rows; what differs is whether the coordinator takes it
    // as an opt-out.
    EXPECT_TRUE(engine->ownMedia()->isMicrophoneEnabled());
}

// The first row opts out, and the other two each change one thing in it: who switched the
// microphone, or what the neighbour plays through. Neither an unmute by the engine nor one on
// headsets may opt Ada out.
INSTANTIATE_TEST_SUITE_P(
    Devices, CallUnmuteInARoom,
    ::testing::Values(Unmute {"ByTheUserInAHighRiskRoom", OutputDeviceKind::speakers, CallOwnMedia::SwitchedBy::user,
                              true},
                      Unmute {"ByTheEngine", OutputDeviceKind::speakers, CallOwnMedia::SwitchedBy::engine, false},
                      Unmute {"ByTheUserOnHeadsets", OutputDeviceKind::headset, CallOwnMedia::SwitchedBy::user, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CallRoomAudio, TurningSmartRoomAudioOffMidCallGivesBackTheMicrophoneAndEveryone)
{
    joinAda();
    joinPuppet(QStringLiteral("bo"), kOffice);
    puppetSays(QStringLiteral("bo"), {SmartRoomAudioPayload::DeviceState {OutputDeviceKind::speakers}});
    ASSERT_TRUE(waitUntil([&] { return engine->roomAudio().hasMutedMicrophone(); }));

    // Disabling is applied to the running call, without leaving it. The room's hold has to end
    // with it: the microphone it took comes back on, and so does Bo's audio.
    SmartRoomAudioPreferences off;
    off.enabled = false;
    engine->applySmartRoomAudio(off);

    EXPECT_TRUE(waitUntil([&] { return engine->ownMedia()->isMicrophoneEnabled(); }));
    EXPECT_FALSE(engine->roomAudio().hasMutedMicrophone());
    EXPECT_TRUE(waitUntil([&] { return hearsOnly({QStringLiteral("bo")}, {}); }));
}

// Ada speaks in a room whose audio Bo's computer carries: she holds the
// floor until someone outside the room speaks, and gets it back only once
// that speech has been gone for a moment.
TEST_F(CallRoomAudio, OutsideSpeechTakesTheFloorBackAndItsEndIsToldAMomentLater)
{
    joinAda();
    joinPuppet(QStringLiteral("bo"), kOffice);
    joinPuppet(QStringLiteral("far"), kHome);
    puppetSays(QStringLiteral("bo"), {SmartRoomAudioPayload::DeviceState {OutputDeviceKind::speakers}});
    ASSERT_TRUE(waitUntil([&] { return engine->roomAudio().hasMutedMicrophone(); }));
    // Reports Ada's voice through the listener double, as if her computer had heard her, and lets
    // the coordinator react.
    const auto adaSpeaks = [this] {
        ears.events()->onVoiceActivity(true, -20);
        settle();
    };

    adaSpeaks();
    ASSERT_TRUE(waitUntil([&] { return engine->ownMedia()->isMicrophoneEnabled(); })) << "Ada holds the floor";

    // Bo is in Ada's room, so his speech is not outside speech and must leave her the floor.
    hub.setSpeaking(roomId, QStringLiteral("bo"), true);
    settle();
    EXPECT_TRUE(engine->ownMedia()->isMicrophoneEnabled()) << "speech inside the room does not count";

    hub.setSpeaking(roomId, QStringLiteral("far"), true);
    EXPECT_TRUE(waitUntil([&] { return !engine->ownMedia()->isMicrophoneEnabled(); }));

    // Far has stopped, but no time passes on the manual clock, so Ada speaking right away is still
    // refused the floor.
    hub.setSpeaking(roomId, QStringLiteral("far"), false);
    settle();
    adaSpeaks();
    EXPECT_FALSE(engine->ownMedia()->isMicrophoneEnabled()) << "the end of outside speech waits";

    // Moves the manual clock on without really waiting. After 600 ms the outside speech counts as
    // over, and when Ada speaks again she gets the microphone.
    marks.advance(std::chrono::milliseconds(600));
    adaSpeaks();
    EXPECT_TRUE(waitUntil([&] { return engine->ownMedia()->isMicrophoneEnabled(); }));
}

// Deafening takes over the room's hold on the microphone, and the
// undeafening hands it back to whatever the room decided last.
TEST_F(CallRoomAudio, DeafenedTheMicrophoneStaysOffWhenTheRoomGivesItBack)
{
    joinAda();
    joinPuppet(QStringLiteral("bo"), kOffice);
    puppetSays(QStringLiteral("bo"), {SmartRoomAudioPayload::DeviceState {OutputDeviceKind::speakers}});
    ASSERT_TRUE(waitUntil([&] { return engine->roomAudio().hasMutedMicrophone(); }));
    // Comes while the room holds the microphone off, so two reasons now keep it off.
    await(engine->ownMedia()->setDeafened(true));

    // With Bo gone Ada is alone, and the coordinator decides to publish and render again. One of
    // the two reasons is lifted, but being deafened still stands.
    hub.leavePuppet(roomId, QStringLiteral("bo"));
    ASSERT_TRUE(waitUntil([&] { return coordinator.lastAction() == RoomAudioAction {true, true}; }));
    settle();
    EXPECT_FALSE(engine->ownMedia()->isMicrophoneEnabled()) << "a deafened user's microphone stays off";

    await(engine->ownMedia()->setDeafened(false));
    settle();
    EXPECT_TRUE(engine->ownMedia()->isMicrophoneEnabled()) << "alone again, Ada speaks";
}

TEST_F(CallRoomAudio, UndeafeningLeavesTheMicrophoneToTheRoomThatHoldsIt)
{
    joinAda();
    joinPuppet(QStringLiteral("bo"), kOffice);
    // The other order: Ada is deafened first, and the room decides to take the microphone while it
    // is already off.
    await(engine->ownMedia()->setDeafened(true));
    puppetSays(QStringLiteral("bo"), {SmartRoomAudioPayload::DeviceState {OutputDeviceKind::speakers}});
    ASSERT_TRUE(waitUntil([&] { return coordinator.lastAction() == RoomAudioAction {false, false}; }));

    // The deafening ends, but the room's last decision was not to publish, so undeafening must not
    // turn the microphone on. The room now counts as the one holding it.
    await(engine->ownMedia()->setDeafened(false));
    settle();
    EXPECT_FALSE(engine->ownMedia()->isMicrophoneEnabled());
    EXPECT_TRUE(engine->roomAudio().hasMutedMicrophone());

    ears.events()->onVoiceActivity(true, -20);
    EXPECT_TRUE(waitUntil([&] { return engine->ownMedia()->isMicrophoneEnabled(); })) << "the room gives it back";
}

// Without a connection the roster is empty and nothing can be switched:
// smart room audio waits for the room instead of deciding on an empty one.
TEST_F(CallRoomAudio, ADroppedConnectionLeavesTheHeldMicrophoneAlone)
{
    joinAda();
    joinPuppet(QStringLiteral("bo"), kOffice);
    puppetSays(QStringLiteral("bo"), {SmartRoomAudioPayload::DeviceState {OutputDeviceKind::speakers}});
    ASSERT_TRUE(waitUntil([&] { return engine->roomAudio().hasMutedMicrophone(); }));
    // Opened here so that it collects what is logged from the drop onwards.
    LogCapture log(Log::Category::call);

    hub.disconnectParticipant(roomId, adaId, MediaDisconnectCause::connectionLost);
    // Waits for the rejoin to begin before waiting for it to end. Right after the drop the state
    // may still read connected, and the second wait could then pass before anything had happened.
    ASSERT_TRUE(waitUntil([&] { return engine->isRejoining(); }));
    ASSERT_TRUE(waitUntil([&] { return engine->state() == CallState::Kind::connected && !engine->isRejoining(); }));
    settle();

    // No notice and no failed switch in the log show that nothing tried to turn the microphone
    // while there was no room to do it in.
    EXPECT_EQ(engine->ownMedia()->deviceNotice(), QString());
    EXPECT_EQ(log.take().filter(QStringLiteral("microphone failed")), QStringList());
    EXPECT_FALSE(engine->ownMedia()->isMicrophoneEnabled());
    // The hold outlives the drop: after the rejoin the microphone is still off, and still the
    // room's to give back.
    EXPECT_TRUE(engine->roomAudio().hasMutedMicrophone());
}

TEST_F(CallRoomAudio, LeavingStopsSmartRoomAudio)
{
    joinAda();
    joinPuppet(QStringLiteral("bo"), kOffice);
    puppetSays(QStringLiteral("bo"), {SmartRoomAudioPayload::DeviceState {OutputDeviceKind::speakers}});
    ASSERT_TRUE(waitUntil([&] { return engine->roomAudio().hasMutedMicrophone(); }));

    // Leaving has to let go of everything at once: the hold on the microphone, the coordinator's
    // mode and the listening itself, which must not go on after the call.
    await(engine->leave());

    EXPECT_FALSE(engine->roomAudio().hasMutedMicrophone());
    EXPECT_EQ(coordinator.mode(), RoomAudioMode::idle);
    EXPECT_FALSE(ears.isRunning());
}

} // namespace
