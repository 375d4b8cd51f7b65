#include "call/CallRoomAudioLink.h"
#include "call/CallFixture.h"
#include "call/ParticipantMetadata.h"
#include "roomaudio/FakeEars.h"
#include "roomaudio/RoomAudioPrinters.h"
#include "support/EventLoop.h"
#include "support/LoopbackMediaToken.h"

namespace {

const QString kLinkRoom = QStringLiteral("room-audio-link");
const QString kInOffice = QStringLiteral(R"({"networkGroupId":"office"})");
const QString kAtHome = QStringLiteral(R"({"networkGroupId":"home"})");

// The call's microphone as the link switches it: never suspends.
QCoro::Task<> switchMicrophone(bool *microphone, QStringList *switches, bool on)
{
    *microphone = on;
    switches->append(on ? QStringLiteral("on") : QStringLiteral("off"));
    co_return;
}

// Ada's computer in the office, in a call on an in-process hub, with her link
// to smart room audio on a listener double. The call around the link is the
// test's: whether it is connected and what its microphone does. Puppets around
// her speak the protocol through the link, as the engine passes their
// messages on.
class RoomAudioLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settingsFolder.isValid());
        const LoopbackMediaToken token {QStringLiteral("ada"), QStringLiteral("Ada"), kLinkRoom};
        await(room.connectToRoom(LoopbackMediaHub::address(kLinkRoom), token.encoded()));
        hub.setParticipantMetadata(kLinkRoom, QStringLiteral("ada"), kInOffice);
        runUntilIdle();
    }

    void TearDown() override
    {
        link.reset();
        coordinator.stop();
    }

    void makeLink()
    {
        CallRoomAudioLink::Call call {
            .isConnected = [this] { return isConnected; },
            .networkGroupOf =
                [](const MediaParticipant &participant) {
                    const std::optional<ParticipantMetadata> about = ParticipantMetadata::parse(participant.metadata);
                    return about ? about->networkGroupId : std::nullopt;
                },
            .isMicrophoneOn = [this] { return microphone; },
            .turnMicrophoneOff = [this] { return switchMicrophone(&microphone, &switches, false); },
            .giveMicrophoneBack = [this] { return switchMicrophone(&microphone, &switches, true); },
        };
        link = std::make_unique<CallRoomAudioLink>(&coordinator, room, computer.catalog, computer.settings,
                                                   marks.clock().sleep, std::move(call));
        SmartRoomAudioPreferences preferences;
        preferences.outputDeviceMode = OutputDeviceMode::forceHeadset;
        link->setPreferences(preferences);
        link->start(QStringLiteral("ada"));
    }

    void joinPuppet(const QString &identity, const QString &metadata)
    {
        MediaParticipant puppet;
        puppet.identity = identity;
        puppet.name = identity.toUpper();
        puppet.metadata = metadata;
        MediaTrackPublication track;
        track.name = QStringLiteral("microphone");
        track.source = MediaTrackSource::microphone;
        puppet.tracks.append(track);
        hub.joinPuppet(kLinkRoom, puppet);
        runUntilIdle();
        link->feed();
        runUntilIdle();
    }

    // What the puppet's computer plays through, as it tells the others.
    void puppetPlaysThrough(const QString &identity, OutputDeviceKind output)
    {
        link->receive(SmartRoomAudioPayload {SmartRoomAudioPayload::DeviceState {output}}.encoded(), identity);
        runUntilIdle();
        link->feed();
        runUntilIdle();
    }

    // Whether Ada's computer receives the participant's microphone.
    std::optional<bool> isReceived(const QString &identity) const
    {
        for (const MediaParticipant &participant : room.remoteParticipants()) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (participant.identity == identity && track.isAudio()) {
                    return track.isSubscribed;
                }
            }
        }
        return std::nullopt;
    }

    QTemporaryDir settingsFolder;
    Computer computer {settingsFolder.filePath(QStringLiteral("settings.ini"))};
    LoopbackMediaHub hub;
    LoopbackMediaRoom room {&hub, &computer.devices};
    ManualClock marks;
    FakeEars ears;
    SmartRoomAudioCoordinator coordinator {ears, marks.clock()};
    std::unique_ptr<CallRoomAudioLink> link;
    bool isConnected = true;
    bool microphone = true;
    QStringList switches;
};

// Only a microphone the link turned off comes back when the room lets it; one
// the user had off stays off, and the link never counts it as its own.
struct MicrophoneAtDecision
{
    const char *name;
    bool isOnAtDecision;
    QStringList switches;
};

class RoomAudioLinkMicrophone : public RoomAudioLinkTest, public ::testing::WithParamInterface<MicrophoneAtDecision>
{
};

TEST_P(RoomAudioLinkMicrophone, OnlyTheMicrophoneTheLinkTurnedOffComesBack)
{
    microphone = GetParam().isOnAtDecision;
    makeLink();
    joinPuppet(QStringLiteral("bo"), kInOffice);

    puppetPlaysThrough(QStringLiteral("bo"), OutputDeviceKind::speakers);
    ASSERT_EQ(coordinator.lastAction(), (RoomAudioAction {false, false}));
    EXPECT_EQ(link->hasMutedMicrophone(), GetParam().isOnAtDecision);
    EXPECT_TRUE(link->decidedMicrophoneOff());

    puppetPlaysThrough(QStringLiteral("bo"), OutputDeviceKind::headset);
    ASSERT_EQ(coordinator.lastAction(), (RoomAudioAction {true, true}));

    EXPECT_EQ(switches, GetParam().switches);
    EXPECT_FALSE(link->hasMutedMicrophone());
}

INSTANTIATE_TEST_SUITE_P(
    Microphones, RoomAudioLinkMicrophone,
    ::testing::Values(MicrophoneAtDecision {"onByTheUser", true, {QStringLiteral("off"), QStringLiteral("on")}},
                      MicrophoneAtDecision {"offByTheUser", false, {}}),
    [](const ::testing::TestParamInfo<MicrophoneAtDecision> &info) { return std::string(info.param.name); });

// A room that is not connected can switch nothing: a decision taken while it
// reconnects is carried out once it is back.
TEST_F(RoomAudioLinkTest, ADecisionWhileTheRoomReconnectsIsCarriedOutOnceItIsBack)
{
    makeLink();
    joinPuppet(QStringLiteral("bo"), kInOffice);
    isConnected = false;

    puppetPlaysThrough(QStringLiteral("bo"), OutputDeviceKind::speakers);
    ASSERT_EQ(coordinator.lastAction(), (RoomAudioAction {false, false}));
    EXPECT_TRUE(switches.isEmpty());
    EXPECT_EQ(isReceived(QStringLiteral("bo")), true);

    isConnected = true;
    link->noteConnected();
    runUntilIdle();

    EXPECT_EQ(switches, QStringList {QStringLiteral("off")});
    EXPECT_EQ(isReceived(QStringLiteral("bo")), false);
}

TEST_F(RoomAudioLinkTest, WhoIsReceivedFollowsWhoSharesTheRoom)
{
    makeLink();
    joinPuppet(QStringLiteral("bo"), kInOffice);
    joinPuppet(QStringLiteral("far"), kAtHome);

    puppetPlaysThrough(QStringLiteral("bo"), OutputDeviceKind::headset);
    EXPECT_EQ(isReceived(QStringLiteral("bo")), false);
    EXPECT_EQ(isReceived(QStringLiteral("far")), true);
    EXPECT_EQ(link->sameRoomPeer(), QStringLiteral("bo"));

    link->answerNotMyRoom();
    runUntilIdle();

    EXPECT_EQ(isReceived(QStringLiteral("bo")), true);
    EXPECT_EQ(isReceived(QStringLiteral("far")), true);
    EXPECT_EQ(link->sameRoomPeer(), std::nullopt);
}

// Whatever the call left behind, nothing reaches the next one: a microphone
// the link had turned off is the user's again, and its messages go unread.
TEST_F(RoomAudioLinkTest, StoppingLetsGoOfTheCall)
{
    makeLink();
    joinPuppet(QStringLiteral("bo"), kInOffice);
    puppetPlaysThrough(QStringLiteral("bo"), OutputDeviceKind::speakers);
    ASSERT_TRUE(link->hasMutedMicrophone());

    link->stop();
    puppetPlaysThrough(QStringLiteral("bo"), OutputDeviceKind::headset);

    EXPECT_FALSE(link->hasMutedMicrophone());
    EXPECT_FALSE(link->decidedMicrophoneOff());
    EXPECT_EQ(switches, QStringList {QStringLiteral("off")});
}

} // namespace
