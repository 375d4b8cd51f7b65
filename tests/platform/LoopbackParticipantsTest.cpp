/*
 * Checks how joins, leaves, metadata, speaking and connection quality spread between rooms that
 * share one hub. Changes are made on a room or directly on the hub, and are then verified in the
 * lines gathered by RoomEvents and in the participant data the rooms return. Recorders are drained
 * after joining so that the compared lists hold just the change under test. Several tests repeat a
 * hub call with the same value to show that an unchanged state is not announced again. The last
 * tests cover puppets, participants that the hub adds without a room behind them.
 */
#include "platform/LoopbackPeople.h"
#include "platform/RoomEvents.h"

#include "support/Await.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Three connected rooms, joined in the order Alice, Bob, Carol. The tests index
// remoteParticipants() by that order, so changing it would break them.
class LoopbackThreeRooms : public ::testing::Test
{
protected:
    // Declared first so that it is destroyed last, after the recorders and then the rooms.
    LoopbackCall call;
    std::unique_ptr<LoopbackMediaRoom> alice = call.join(kAlice, QStringLiteral("Alice"));
    std::unique_ptr<LoopbackMediaRoom> bob = call.join(kBob, QStringLiteral("Bob"));
    // Joins without a display name, which the first test uses to check that the name is then
    // empty.
    std::unique_ptr<LoopbackMediaRoom> carol = call.join(kCarol);
    RoomEvents aliceEvents {*alice};
    RoomEvents bobEvents {*bob};
    RoomEvents carolEvents {*carol};

    void SetUp() override
    {
        // Removes the lines left from joining, such as the later arrivals that the earlier rooms
        // witnessed.
        aliceEvents.take();
        bobEvents.take();
        carolEvents.take();
    }

    // Requires the same lines in the same order from the three rooms, the one the change is about
    // included. It empties the recorders, so the lines can be checked once.
    void expectEveryoneGot(const QStringList &lines)
    {
        EXPECT_EQ(aliceEvents.take(), lines);
        EXPECT_EQ(bobEvents.take(), lines);
        EXPECT_EQ(carolEvents.take(), lines);
    }
};

TEST_F(LoopbackThreeRooms, EachSeesTheOthersInJoinOrderWithTheirNames)
{
    const QList<MediaParticipant> seenByAlice = alice->remoteParticipants();
    ASSERT_EQ(seenByAlice.size(), 2);
    EXPECT_EQ(seenByAlice[0].identity, kBob);
    EXPECT_EQ(seenByAlice[0].name, QStringLiteral("Bob"));
    EXPECT_EQ(seenByAlice[1].identity, kCarol);
    EXPECT_EQ(seenByAlice[1].name, QString());
    // The comparison is strict, so join times must differ even for rooms that join one right after
    // another.
    EXPECT_LT(*alice->localParticipant()->joinedAt, *seenByAlice[0].joinedAt);
    EXPECT_LT(*seenByAlice[0].joinedAt, *seenByAlice[1].joinedAt);
    // The last to join still lists those already present, beginning with the earliest.
    EXPECT_EQ(carol->remoteParticipants().value(0).identity, kAlice);
    EXPECT_EQ(carol->remoteParticipants().value(0).name, QStringLiteral("Alice"));
}

TEST(LoopbackParticipants, LaterRoomsReportTheJoinsTheyWitness)
{
    LoopbackCall call;
    auto alice = call.join(kAlice);
    RoomEvents aliceEvents(*alice);
    aliceEvents.take();
    // Bob joins after Alice's recorder is attached and Carol after Bob's, so Alice sees two joins
    // and Bob one.
    auto bob = call.join(kBob);
    RoomEvents bobEvents(*bob);
    auto carol = call.join(kCarol);

    EXPECT_EQ(aliceEvents.take(), QStringList({QStringLiteral("joined bob"), QStringLiteral("joined carol")}));
    // Bob gets no joined line for Alice, who was there before him; he finds her through
    // remoteParticipants(). His own change to Connected is still recorded although the recorder is
    // attached after join() returns, which is why other tests drain first.
    EXPECT_EQ(bobEvents.take(),
              QStringList({QStringLiteral("state Connected (was Disconnected)"), QStringLiteral("joined carol")}));
}

TEST_F(LoopbackThreeRooms, ALeaveReachesTheOthers)
{
    await(carol->disconnectFromRoom());

    EXPECT_EQ(aliceEvents.take(), QStringList {QStringLiteral("left carol")});
    EXPECT_EQ(bobEvents.take(), QStringList {QStringLiteral("left carol")});
    EXPECT_EQ(alice->remoteParticipants().size(), 1);
}

TEST_F(LoopbackThreeRooms, ParticipantMetadataReachesEveryoneTheOwnerIncluded)
{
    call.hub.setParticipantMetadata(LoopbackCall::kRoomId, kBob, QStringLiteral(R"({"creator":true})"));
    // The same value again must not produce a second metadata line.
    call.hub.setParticipantMetadata(LoopbackCall::kRoomId, kBob, QStringLiteral(R"({"creator":true})"));

    expectEveryoneGot({QStringLiteral("metadata bob")});
    EXPECT_EQ(alice->remoteParticipants().value(0).metadata, QStringLiteral(R"({"creator":true})"));
    // The owner finds the new value on its local participant, while the others read it from their
    // remote list.
    EXPECT_EQ(bob->localParticipant()->metadata, QStringLiteral(R"({"creator":true})"));
}

// Speakers are listed by when they began, not by when they joined. Carol starts first, so the list
// goes carol, then carol,alice, then alice once she stops.
TEST_F(LoopbackThreeRooms, ActiveSpeakersFollowWhoBeganSpeakingFirst)
{
    call.hub.setSpeaking(LoopbackCall::kRoomId, kCarol, true);
    call.hub.setSpeaking(LoopbackCall::kRoomId, kAlice, true);
    // Alice is already speaking, so this adds no line and does not change her place in the list.
    call.hub.setSpeaking(LoopbackCall::kRoomId, kAlice, true);
    EXPECT_EQ(bob->activeSpeakers(), QStringList({kCarol, kAlice}));
    EXPECT_TRUE(alice->localParticipant()->isSpeaking);
    // In Bob's list Alice is at index 0 and Carol at index 1.
    EXPECT_TRUE(bob->remoteParticipants().value(1).isSpeaking);
    call.hub.setSpeaking(LoopbackCall::kRoomId, kCarol, false);

    expectEveryoneGot(
        {QStringLiteral("speakers carol"), QStringLiteral("speakers carol,alice"), QStringLiteral("speakers alice")});
    EXPECT_FALSE(bob->remoteParticipants().value(1).isSpeaking);
}

TEST_F(LoopbackThreeRooms, ASpeakerWhoLeavesStopsSpeaking)
{
    call.hub.setSpeaking(LoopbackCall::kRoomId, kCarol, true);
    await(carol->disconnectFromRoom());

    // The departure is announced before the shortened speaker list. With nobody left speaking, the
    // last line ends right after the space.
    EXPECT_EQ(
        aliceEvents.take(),
        QStringList({QStringLiteral("speakers carol"), QStringLiteral("left carol"), QStringLiteral("speakers ")}));
    EXPECT_TRUE(alice->activeSpeakers().isEmpty());
}

TEST_F(LoopbackThreeRooms, ConnectionQualityReachesEveryoneOnChangeOnly)
{
    call.hub.setConnectionQuality(LoopbackCall::kRoomId, kBob, MediaConnectionQuality::poor);
    // Repeats the current quality, so one line is expected and not two.
    call.hub.setConnectionQuality(LoopbackCall::kRoomId, kBob, MediaConnectionQuality::poor);

    expectEveryoneGot({QStringLiteral("quality bob Poor")});
    EXPECT_EQ(alice->remoteParticipants().value(0).connectionQuality, MediaConnectionQuality::poor);
    EXPECT_EQ(bob->localParticipant()->connectionQuality, MediaConnectionQuality::poor);
}

TEST(LoopbackParticipants, RoomMetadataIsThereOnJoiningAndItsChangesReachEveryone)
{
    LoopbackCall call;
    // Set before anyone has joined. The hub keeps the value, and Alice finds it on joining.
    call.hub.setRoomMetadata(LoopbackCall::kRoomId, QStringLiteral(R"({"locked":true})"));
    auto alice = call.join(kAlice);
    auto bob = call.join(kBob);
    EXPECT_EQ(alice->metadata(), QStringLiteral(R"({"locked":true})"));
    RoomEvents aliceEvents(*alice);
    RoomEvents bobEvents(*bob);
    aliceEvents.take();
    bobEvents.take();

    call.hub.setRoomMetadata(LoopbackCall::kRoomId, QStringLiteral(R"({"locked":false})"));
    // Unchanged metadata is not announced again, so each recorder holds a single line.
    call.hub.setRoomMetadata(LoopbackCall::kRoomId, QStringLiteral(R"({"locked":false})"));

    EXPECT_EQ(aliceEvents.take(), QStringList {QStringLiteral(R"(room metadata {"locked":false})")});
    EXPECT_EQ(bobEvents.take(), QStringList {QStringLiteral(R"(room metadata {"locked":false})")});
    EXPECT_EQ(bob->metadata(), QStringLiteral(R"({"locked":false})"));
}

TEST(LoopbackParticipants, APuppetJoinsWithItsTracksAndLeaves)
{
    LoopbackCall call;
    auto alice = call.join(kAlice);
    RoomEvents events(*alice);
    events.take();
    // The tracks carry no sid and no videoTrack. Both are filled in by the time Alice sees them,
    // so the test reads the sids from her view before building the expected lines.
    const MediaParticipant puppet {
        .identity = QStringLiteral("dave"),
        .name = QStringLiteral("Dave"),
        .metadata = QStringLiteral(R"({"networkGroupId":"g1"})"),
        .isSpeaking = true,
        .connectionQuality = MediaConnectionQuality::good,
        .tracks = {{.name = QStringLiteral("mic"), .source = MediaTrackSource::microphone},
                   {.name = QStringLiteral("cam"), .source = MediaTrackSource::camera, .isMuted = true}},
    };

    call.hub.joinPuppet(LoopbackCall::kRoomId, puppet);

    const MediaParticipant seen = alice->remoteParticipants().value(0);
    ASSERT_EQ(seen.tracks.size(), 2);
    const QString mic = seen.tracks[0].sid;
    const QString cam = seen.tracks[1].sid;
    // The order is the join, then published and subscribed for one track after the other, then the
    // speaker change. The metadata, the quality and the muted camera come with the puppet and get
    // no lines of their own.
    EXPECT_EQ(events.take(),
              QStringList({QStringLiteral("joined dave"), QStringLiteral("published dave ") + mic,
                           QStringLiteral("subscribed dave ") + mic, QStringLiteral("published dave ") + cam,
                           QStringLiteral("subscribed dave ") + cam, QStringLiteral("speakers dave")}));
    EXPECT_EQ(seen.name, QStringLiteral("Dave"));
    EXPECT_EQ(seen.metadata, puppet.metadata);
    // A puppet without a join time stays without one, unlike a room, so code that reads joinedAt
    // must allow for an empty value.
    EXPECT_FALSE(seen.joinedAt);
    EXPECT_TRUE(seen.isSpeaking);
    EXPECT_EQ(seen.connectionQuality, MediaConnectionQuality::good);
    EXPECT_TRUE(seen.isMicrophoneEnabled());
    // The camera track exists but is muted, and a muted track counts as not enabled.
    EXPECT_FALSE(seen.isCameraEnabled());
    EXPECT_TRUE(seen.tracks[1].videoTrack);

    call.hub.leavePuppet(LoopbackCall::kRoomId, QStringLiteral("dave"));

    // Leaving takes the tracks along without unpublished lines, and it clears the speaker list
    // because the puppet was speaking.
    EXPECT_EQ(events.take(), QStringList({QStringLiteral("left dave"), QStringLiteral("speakers ")}));
    EXPECT_TRUE(alice->remoteParticipants().isEmpty());
}

TEST(LoopbackParticipants, APuppetKeepsTheJoinTimeItCarries)
{
    LoopbackCall call;
    auto alice = call.join(kAlice);
    // The trailing Z makes this a UTC time, a fixed value that cannot be confused with the moment
    // of joining.
    const QDateTime joinedAt = QDateTime::fromString(QStringLiteral("2026-01-02T10:00:05Z"), Qt::ISODate);

    call.hub.joinPuppet(LoopbackCall::kRoomId, {.identity = QStringLiteral("dave"), .joinedAt = joinedAt});

    EXPECT_EQ(alice->remoteParticipants().value(0).joinedAt, joinedAt);
}

TEST(LoopbackParticipants, ARoomCannotBeTakenForAPuppet)
{
    LoopbackCall call;
    auto alice = call.join(kAlice);
    auto bob = call.join(kBob);

    // Alice is a real room, so naming her here must do nothing: Bob still sees her and she stays
    // connected.
    call.hub.leavePuppet(LoopbackCall::kRoomId, kAlice);

    EXPECT_EQ(bob->remoteParticipants().size(), 1);
    EXPECT_EQ(alice->connectionState(), MediaConnectionState::connected);
}

} // namespace
