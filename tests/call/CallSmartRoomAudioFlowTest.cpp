/*
 * Runs three in-process computers in one call and checks that two which hear each other share a
 * single audio device while the third stays apart. Each join connects a session to its coordinator
 * and then publishes a network group for that participant. runRooms carries loudspeaker sound to
 * the microphones in small steps and moves the manual clock, so detection follows simulated time.
 * The checks read coordinator state, microphone state and track subscriptions, before and after
 * one user rejects the match.
 */
#include "call/CallFixture.h"
#include "roomaudio/IdentityOrder.h"
#include "roomaudio/ListenerDoubles.h"
#include "roomaudio/Signals.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"
#include "support/LogCapture.h"

#include <QCoreApplication>

namespace {

using std::chrono::milliseconds;

constexpr double kSampleRate = 48000;

// One computer's smart room audio: the real listener on an in-process
// microphone, loudspeaker and analysis queue, and its coordinator.
struct RoomAudioComputer : DoubledListener
{
    explicit RoomAudioComputer(ManualClock &time)
        : DoubledListener(kSampleRate)
        , coordinator(std::make_unique<SmartRoomAudioCoordinator>(*listener, time.clock()))
    {
    }

    // Declared before engine because the session is given a bare pointer to it: members are
    // destroyed in reverse order, so the session goes first.
    std::unique_ptr<SmartRoomAudioCoordinator> coordinator;
    std::unique_ptr<CallSession> engine;
};

// Ada and Bo sit in one office: each microphone hears both loudspeakers. Cy
// is at home and hears nothing of theirs. The service puts Ada and Bo in the
// office network and Cy in her own.
class CallSmartRoomAudioFlow : public CallFixture
{
protected:
    void SetUp() override
    {
        CallFixture::SetUp();
        FakeWorkspaceState &state = service.workspaceState();
        cyId = state.addUser(QStringLiteral("cy@example.com"), QStringLiteral("Cy")).id;
        state.acceptToken(QStringLiteral("tok-cy"), cyId);
        state.addMember(workspaceId, cyId, FakeRole::member);
    }

    void TearDown() override
    {
        // Each session is dropped before its coordinator stops, since it was built with a pointer
        // to that coordinator. Resetting a session that was never created does nothing, so a test
        // that fails while joining still tears down.
        for (RoomAudioComputer *computer : {&adaDesk, &boDesk, &cyDesk}) {
            computer->engine.reset();
            computer->coordinator->stop();
        }
        CallFixture::TearDown();
    }

    void join(RoomAudioComputer &computer, const QString &token, const QString &identity, const QString &network)
    {
        computer.engine = engineFor(token, nullptr, computer.coordinator.get());
        // A failed assertion here leaves only this helper, so the calling test body still goes on.
        ASSERT_TRUE(await(computer.engine->join(roomId)));
        // The group is set once the participant is in the room; for Ada the metadata reads
        // {"networkGroupId":"office"}.
        hub.setParticipantMetadata(roomId, identity, QStringLiteral(R"({"networkGroupId":"%1"})").arg(network));
    }

    // Sound travels in 10 ms steps; every 50 ms the main thread takes in what
    // the listeners and the data channel brought, and the coordinators tick.
    void runRooms(milliseconds span)
    {
        // At 48000 samples a second, one step of 10 ms is 480 samples.
        const auto step = std::size_t(kSampleRate / 100);
        for (auto elapsed = milliseconds(0); elapsed < span; elapsed += milliseconds(10)) {
            // Both players are pulled once and the mix goes to both office microphones, so each
            // hears its own loudspeaker and the other one in the same step.
            const std::vector<float> office = Signals::mixed(adaDesk.player->pull(step), boDesk.player->pull(step));
            adaDesk.input->deliver(office);
            boDesk.input->deliver(office);
            cyDesk.input->deliver(cyDesk.player->pull(step));
            for (RoomAudioComputer *computer : {&adaDesk, &boDesk, &cyDesk}) {
                computer->queue->advance(milliseconds(10));
            }
            // True at 40, 90, 140 and so on, after the fifth step of each group, when 50 ms of
            // sound has been delivered. Events are processed before the clock moves, so the tick
            // sees what those steps produced. Spans should be multiples of 50 ms to keep clock and
            // sound level: 7000 ms gives 700 steps and 140 ticks.
            if (elapsed.count() % 50 == 40) {
                QCoreApplication::processEvents();
                marks.advance(milliseconds(50));
            }
        }
        settle();
    }

    // Gives the subscription state of the first audio track found for the identity, or no value
    // while the participant or track is absent. An empty result equals neither true nor false, so
    // waiting for false cannot succeed just because the track has yet to appear. The computer must
    // have joined first.
    static std::optional<bool> receives(const RoomAudioComputer &computer, const QString &identity)
    {
        for (const MediaParticipant &participant : computer.engine->mediaRoom()->remoteParticipants()) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (participant.identity == identity && track.isAudio()) {
                    return track.isSubscribed;
                }
            }
        }
        return std::nullopt;
    }

    LogCapture log {Log::Category::audio};
    QString cyId;
    RoomAudioComputer adaDesk {marks};
    RoomAudioComputer boDesk {marks};
    RoomAudioComputer cyDesk {marks};
};

TEST_F(CallSmartRoomAudioFlow, TwoInOneRoomShareOneDeviceAndNotMyRoomUndoesIt)
{
    join(adaDesk, QStringLiteral("tok-ada"), adaId, QStringLiteral("office"));
    join(boDesk, QStringLiteral("tok-bo"), boId, QStringLiteral("office"));
    join(cyDesk, QStringLiteral("tok-cy"), cyId, QStringLiteral("home"));
    runRooms(milliseconds(7000));

    // Both on the built-in speakers: the smaller identity carries the room.
    const bool adaCarries = codePointLess(adaId, boId);
    RoomAudioComputer &carrier = adaCarries ? adaDesk : boDesk;
    RoomAudioComputer &other = adaCarries ? boDesk : adaDesk;
    const QString carrierId = adaCarries ? adaId : boId;
    const QString otherId = adaCarries ? boId : adaId;

    EXPECT_EQ(adaDesk.coordinator->acoustic(), QSet<QString> {boId}) << "Ada heard Bo's token";
    EXPECT_EQ(boDesk.coordinator->acoustic(), QSet<QString> {adaId}) << "Bo heard Ada's token";
    EXPECT_TRUE(cyDesk.coordinator->coLocated().isEmpty());
    EXPECT_TRUE(carrier.coordinator->isRoomAudioDevice());
    EXPECT_EQ(other.coordinator->roomAudioDevice(), carrierId);

    ASSERT_TRUE(waitUntil([&] { return other.engine->roomAudio().hasMutedMicrophone(); }));
    EXPECT_FALSE(other.engine->ownMedia()->isMicrophoneEnabled());
    EXPECT_TRUE(carrier.engine->ownMedia()->isMicrophoneEnabled());
    EXPECT_TRUE(waitUntil([&] { return receives(carrier, otherId) == false && receives(carrier, cyId) == true; }));
    // The other computer is not subscribed even to Cy, because the carrier already plays her into
    // the shared room.
    EXPECT_TRUE(waitUntil([&] { return receives(other, carrierId) == false && receives(other, cyId) == false; }));
    EXPECT_TRUE(waitUntil([&] { return receives(cyDesk, adaId) == true && receives(cyDesk, boId) == true; }));

    // Someone outside the call claims to share the other's room; nobody in
    // the roster is confirmed by it.
    const SmartRoomAudioPayload spoof {SmartRoomAudioPayload::CoLocationPing {{otherId}}};
    hub.sendData(roomId, {spoof.encoded(), QStringLiteral("smart-room-audio"), QStringLiteral("stranger"), true});
    runRooms(milliseconds(500));
    EXPECT_EQ(other.coordinator->coLocated(), QSet<QString> {carrierId});
    EXPECT_EQ(other.coordinator->roomAudioDevice(), carrierId);

    other.engine->roomAudio().answerNotMyRoom();
    runRooms(milliseconds(500));

    EXPECT_TRUE(waitUntil([&] { return receives(other, carrierId) == true && receives(other, cyId) == true; }));
    EXPECT_TRUE(waitUntil([&] { return receives(carrier, otherId) == true; })) << "the carrier was told";
    // Rejecting the match brings the sound back but leaves the microphone off; the mute just stops
    // counting as one made by room audio.
    EXPECT_FALSE(other.engine->ownMedia()->isMicrophoneEnabled());
    EXPECT_FALSE(other.engine->roomAudio().hasMutedMicrophone());
    EXPECT_EQ(other.coordinator->warning(), std::nullopt);
    EXPECT_EQ(carrier.coordinator->warning(), std::nullopt);
}

} // namespace
