// Sound with redundancy (RED, RFC 2198). Received: the media server double
// wraps each Opus packet with the two sent before it for a receiver that
// prefers RED, as a LiveKit server does, and the receiver plays a packet the
// network lost from the ones after it. Sent: our microphone goes as RED, each
// packet carrying the one before it, so that a packet our uplink loses
// reaches every receiver all the same.
#include "platform/livekit/LiveKitMediaRoom.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "support/Await.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// One packet of sound: 20 ms at 48 kHz.
constexpr qint64 kPacketSamples = 960;

// Whether our own microphone goes as RED.
MediaRoomOptions sendingRed(bool red)
{
    MediaRoomOptions options;
    options.audioPublishing.redundantAudioData = red;
    return options;
}

struct Computer
{
    explicit Computer(bool sendsRed = true)
        : room {&media, sendingRed(sendsRed)}
    {
        media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
    }

    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    LiveKitMediaRoom room;
};

class RedundantAudioTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    void join(Computer &computer, const QString &identity)
    {
        const QString token
            = server.control("/token", {{"identity", identity}, {"room", "office"}}).value("token").toString();
        await(computer.room.connectToRoom(server.url().toString(), token));
        ASSERT_EQ(computer.room.connectionState(), MediaConnectionState::connected);
    }

    QString microphoneOf(const QString &identity) { return trackOf(identity, "MICROPHONE"); }

    QString trackOf(const QString &identity, const QString &source)
    {
        for (const QJsonValue track : server.participantState(identity).value("tracks").toArray()) {
            if (track.toObject().value("source").toString() == source) {
                return track.toObject().value("sid").toString();
            }
        }
        return {};
    }

    // Loses a run of the microphone's packets on their way to the listener,
    // then lets a second of sound pass; returns the sound the listener's
    // decoder made up meanwhile, in samples.
    qint64 concealedAfterLosing(Computer &listener, const QString &identity, const QString &track, int packets)
    {
        const qint64 concealedBefore = listener.room.receivedSound().concealedSamples;
        server.control("/lose", {{"room", "office"}, {"identity", identity}, {"track", track}, {"count", packets}});
        const qint64 until = listener.room.receivedSound().samples + 48'000;
        EXPECT_TRUE(runUntil([&] { return listener.room.receivedSound().samples >= until; }, kRoomPatience));
        return listener.room.receivedSound().concealedSamples - concealedBefore;
    }

    // The same for a run lost on its way from the publisher to the server.
    qint64 concealedAfterUplinkLost(Computer &listener, const QString &publisher, const QString &track, int packets)
    {
        const qint64 concealedBefore = listener.room.receivedSound().concealedSamples;
        server.control(
            "/lose",
            {{"room", "office"}, {"identity", publisher}, {"track", track}, {"count", packets}, {"on", "uplink"}});
        const qint64 until = listener.room.receivedSound().samples + 48'000;
        EXPECT_TRUE(runUntil([&] { return listener.room.receivedSound().samples >= until; }, kRoomPatience));
        return listener.room.receivedSound().concealedSamples - concealedBefore;
    }

    QJsonObject publisherState(const QString &identity, const char *field)
    {
        return server.participantState(identity).value(QLatin1String(field)).toObject();
    }

    qint64 lostOnPurpose(const QString &identity, const QString &track)
    {
        return server.participantState(identity).value("lost").toObject().value(track).toInteger();
    }

    MediaServerDouble server;
};

} // namespace

TEST_F(RedundantAudioTest, APacketLostOnTheWayIsPlayedFromTheOnesAfterIt)
{
    // Alice sends plain Opus, which the server wraps for bob.
    Computer alice {false};
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    await(alice.room.local().setMicrophoneEnabled(true));
    ASSERT_TRUE(runUntil([&] { return !microphoneOf("alice").isEmpty(); }, kRoomPatience));
    const QString microphone = microphoneOf("alice");
    ASSERT_TRUE(runUntil([&] { return bob.media.playoutLevel(microphone) > 0.01; }, kRoomPatience))
        << "bob hears alice";

    // Runs of one and two are in the packets after them; a longer run is
    // repaired but for its first packets, which nothing after it carries.
    constexpr int kRuns = 5;
    qint64 concealedOfShortRuns = 0;
    for (int run = 0; run < kRuns; ++run) {
        concealedOfShortRuns += concealedAfterLosing(bob, "bob", microphone, 1 + run % 2);
    }
    const qint64 shortRunsLost = lostOnPurpose("bob", microphone);
    qint64 concealedOfLongRuns = 0;
    for (int run = 0; run < kRuns; ++run) {
        concealedOfLongRuns += concealedAfterLosing(bob, "bob", microphone, 6);
    }
    EXPECT_EQ(shortRunsLost, 7) << "packets the double lost in short runs";
    EXPECT_EQ(lostOnPurpose("bob", microphone), 7 + kRuns * 6);
    // Without redundancy every lost packet is made up. A busy machine may
    // conceal a late packet of its own, hence the allowance of one.
    EXPECT_LE(concealedOfShortRuns, kPacketSamples) << "sound made up for runs that redundancy carries";
    EXPECT_GE(concealedOfLongRuns, kRuns * 4 * kPacketSamples) << "sound made up for runs longer than it carries";

    for (Computer *computer : {&alice, &bob}) {
        await(computer->room.disconnectFromRoom());
    }
}

TEST_F(RedundantAudioTest, OurSoundLostOnItsWayToTheServerIsPlayedFromTheCopiesWeSend)
{
    Computer alice;
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    await(alice.room.local().setMicrophoneEnabled(true));
    ASSERT_TRUE(runUntil([&] { return !microphoneOf("alice").isEmpty(); }, kRoomPatience));
    const QString microphone = microphoneOf("alice");
    ASSERT_TRUE(runUntil([&] { return bob.media.playoutLevel(microphone) > 0.01; }, kRoomPatience))
        << "bob hears alice";
    EXPECT_EQ(publisherState("alice", "published_codecs").value(microphone).toString().toLower(), "audio/red");

    constexpr int kLosses = 6;
    qint64 concealed = 0;
    for (int loss = 0; loss < kLosses; ++loss) {
        concealed += concealedAfterUplinkLost(bob, "alice", microphone, 1);
    }
    EXPECT_EQ(publisherState("alice", "lost_on_arrival").value(microphone).toInteger(), kLosses);
    // Without the copies every lost packet is made up, whatever the server
    // sends on. A busy machine may conceal a late packet of its own, hence
    // the allowance of one.
    EXPECT_LE(concealed, kPacketSamples) << "sound made up for packets lost on the way to the server";

    for (Computer *computer : {&alice, &bob}) {
        await(computer->room.disconnectFromRoom());
    }
}

// A server that takes no RED from publishers answers our offer with Opus
// alone, and our microphone goes as plain Opus.
TEST_F(RedundantAudioTest, OurSoundGoesAsPlainOpusToAServerThatTakesNoRed)
{
    server.control("/config", {{"publisher_red", false}});
    Computer alice;
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    await(alice.room.local().setMicrophoneEnabled(true));
    ASSERT_TRUE(runUntil([&] { return !microphoneOf("alice").isEmpty(); }, kRoomPatience));
    const QString microphone = microphoneOf("alice");
    ASSERT_TRUE(runUntil([&] { return bob.media.playoutLevel(microphone) > 0.01; }, kRoomPatience))
        << "bob hears alice";
    EXPECT_EQ(publisherState("alice", "published_codecs").value(microphone).toString().toLower(), "audio/opus");

    for (Computer *computer : {&alice, &bob}) {
        await(computer->room.disconnectFromRoom());
    }
}

// A voice whose camera reached the listener first comes as RED on a later
// m-line of the same bundled connection than the camera's. The listener hears
// it, and its connection carries on rather than failing and joining again.
TEST_F(RedundantAudioTest, AVoiceThatComesAfterItsCameraIsHeard)
{
    Computer alice;
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    std::optional<MediaConnectionState> bobLeft;
    QObject::connect(&bob.room, &MediaRoom::connectionStateChanged, &bob.room, [&] {
        if (bob.room.connectionState() != MediaConnectionState::connected && !bobLeft) {
            bobLeft = bob.room.connectionState();
        }
    });
    await(alice.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15}));
    ASSERT_TRUE(runUntil([&] { return !trackOf("alice", "CAMERA").isEmpty(); }, kRoomPatience));
    const QString camera = trackOf("alice", "CAMERA");
    ASSERT_TRUE(runUntil([&] { return !bob.room.videoTrack(camera).isNull(); }, kRoomPatience));
    int frames = 0;
    QObject::connect(bob.room.videoTrack(camera), &MediaVideoTrack::frameRendered, [&frames] { ++frames; });
    ASSERT_TRUE(runUntil([&] { return frames > 0; }, kRoomPatience)) << "bob sees alice";

    await(alice.room.local().setMicrophoneEnabled(true));
    ASSERT_TRUE(runUntil([&] { return !microphoneOf("alice").isEmpty(); }, kRoomPatience));
    const QString microphone = microphoneOf("alice");
    EXPECT_TRUE(runUntil([&] { return bob.media.playoutLevel(microphone) > 0.01 || bobLeft; }, kRoomPatience));
    EXPECT_GT(bob.media.playoutLevel(microphone), 0.01) << "bob hears alice";
    EXPECT_FALSE(bobLeft.has_value()) << "bob's connection left the call";

    for (Computer *computer : {&alice, &bob}) {
        await(computer->room.disconnectFromRoom());
    }
}
