// Calls across a network that loses packets the way home Wi-Fi does: run
// inside tests/mediaserver/impaired-network (ctest livekit_lossy_network, as
// root), skipped elsewhere.
#include "platform/livekit/LiveKitMediaRoom.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"
#include "support/VideoFrames.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// One person stepping into the call as the call engine does: join, then
// microphone and camera on.
struct Caller
{
    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    LiveKitMediaRoom room {&media};
    bool hasEntered = false;
    bool hasFailed = false;

    Caller()
    {
        media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
        media.setCameraOpeningBound(kPatientCameraOpening);
        // Signalling is slow under the sanitizers; the media connections
        // keep the bound a user's computer has.
        LiveKitMediaRoom::Timeouts timeouts = patientRoomTimeouts();
        timeouts.media = LiveKitMediaRoom::Timeouts {}.media;
        room.setTimeouts(timeouts);
    }

    QCoro::Task<> enter(QString url, QString token)
    {
        try {
            co_await room.connectToRoom(url, token);
            co_await room.setMicrophoneEnabled(true);
            co_await room.setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15});
            hasEntered = true;
        } catch (const MediaRoomError &) {
            hasFailed = true;
        }
    }

    std::optional<MediaTrackPublication> remoteTrack(MediaTrackSource source) const
    {
        for (const MediaParticipant &participant : room.remoteParticipants()) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (track.source == source) {
                    return track;
                }
            }
        }
        return std::nullopt;
    }

    bool hears() const
    {
        const QString sid = remoteTrack(MediaTrackSource::microphone).value_or(MediaTrackPublication {}).sid;
        return !sid.isEmpty() && media.playoutLevel(sid) > 0.01;
    }

    bool sees(std::chrono::milliseconds patience) const
    {
        return seesVideoFrames(
            [this] { return remoteTrack(MediaTrackSource::camera).value_or(MediaTrackPublication {}).videoTrack; }, 5,
            patience);
    }
};

} // namespace

// Whoever the room tells they are in the call is seen and heard by the other
// person; a join whose media cannot get through ends in an error, never in a
// call where the others see somebody sitting there and never hear them.
TEST(LossyCallTest, ACallAtTenPercentLossIsJoinedBothWaysOrNotAtAll)
{
    if (qEnvironmentVariable("PLENDIX_IMPAIRED_NETWORK").isEmpty()) {
        GTEST_SKIP() << "runs across tests/mediaserver/impaired-network (ctest livekit_lossy_network)";
    }
    int joinedBothWays = 0;
    for (int call = 0; call < 3; ++call) {
        MediaServerDouble server;
        ASSERT_TRUE(server.start());
        const auto token = [&server](const QString &identity) {
            return server.control("/token", {{"identity", identity}, {"room", "office"}, {"name", identity}})
                .value("token")
                .toString();
        };
        Caller alice;
        Caller bob;
        QCoro::Task<> aliceEntering = alice.enter(server.url().toString(), token("alice"));
        QCoro::Task<> bobEntering = bob.enter(server.url().toString(), token("bob"));
        ASSERT_TRUE(runUntil([&] { return (alice.hasEntered || alice.hasFailed) && (bob.hasEntered || bob.hasFailed); },
                             3 * kRoomPatience));
        for (Caller *caller : {&alice, &bob}) {
            EXPECT_EQ(caller->hasFailed, caller->room.connectionState() == MediaConnectionState::disconnected);
        }
        if (!alice.hasEntered || !bob.hasEntered) {
            continue;
        }
        EXPECT_TRUE(alice.sees(kRoomPatience) && bob.sees(kRoomPatience)) << "call " << call;
        EXPECT_TRUE(runUntil([&] { return alice.hears() && bob.hears(); }, kRoomPatience)) << "call " << call;
        ++joinedBothWays;
    }
    EXPECT_GT(joinedBothWays, 0);
}
