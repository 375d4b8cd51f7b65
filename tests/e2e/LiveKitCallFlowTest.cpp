#include "e2e/AppHarness.h"

#include "call/CallSession.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "shell/RootViewModel.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"

#include <QQuickItem>

namespace {

using namespace std::chrono_literals;

// Joining over the network takes longer than the loopback hub's calls.
constexpr auto kPatience = 30s;

// The try-out's road: the shell's kind of media room, sent by the service's
// grant to the media server double, and the colleague who sits in
// the busiest room waits in its call as the double's guest, with a moving
// test pattern and a murmur.
class LiveKitCallFlow : public AppHarness
{
protected:
    void SetUp() override
    {
        AppHarness::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(mediaServer.start());
        service.workspaceState().setMediaServer(
            FakeMediaServer {mediaServer.url(), mediaServer.apiKey(), mediaServer.apiSecret()});
        // The shell's own kind of room, with the patience of a loaded test
        // machine.
        makeMediaRoom = [](const MediaRoomOptions &, LocalMedia &local) {
            local.setCameraOpeningBound(kPatientCameraOpening);
            auto room = std::make_unique<LiveKitMediaRoom>(&local);
            room->setTimeouts(patientRoomTimeouts());
            return room;
        };
    }

    std::optional<MediaTrackPublication> guestsTrack(MediaTrackSource source)
    {
        for (const MediaParticipant &participant : app().call()->mediaRoom()->remoteParticipants()) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (participant.identity == busiestRoom.occupantIdentity && track.source == source
                    && track.isSubscribed) {
                    return track;
                }
            }
        }
        return std::nullopt;
    }

    MediaServerDouble mediaServer;
};

} // namespace

TEST_F(LiveKitCallFlow, JoiningTheGuestsRoomShowsItsMovingCameraAndPlaysItsVoice)
{
    ASSERT_FALSE(mediaServer
                     .control("/guest",
                              {{"room", busiestRoom.roomId},
                               {"identity", busiestRoom.occupantIdentity},
                               {"name", busiestRoom.occupantName}})
                     .contains("error"));
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    app().rootViewModel()->openRoom(busiestRoom.roomId);
    ASSERT_TRUE(runUntil([&] { return app().call()->state().kind() == CallState::Kind::connected; }, kPatience))
        << app().call()->state().description().toStdString();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("call"); }));

    // The guest's pattern moves as it arrives, and its bubble shows it.
    ASSERT_TRUE(runUntil(
        [&] { return guestsTrack(MediaTrackSource::camera) && guestsTrack(MediaTrackSource::camera)->videoTrack; },
        kPatience));
    const QPointer<MediaVideoTrack> camera = guestsTrack(MediaTrackSource::camera)->videoTrack;
    QImage newest;
    int frames = 0;
    QObject::connect(camera, &MediaVideoTrack::frameRendered, [&](const QImage &frame) {
        newest = frame;
        ++frames;
    });
    ASSERT_TRUE(runUntil([&] { return frames >= 5; }, kPatience));
    const QImage earlier = newest;
    ASSERT_TRUE(runUntil([&] { return frames >= 10 && newest != earlier; }, kPatience)) << "the pattern moves";
    EXPECT_EQ(earlier.size(), QSize(640, 360));
    QQuickItem *bubble = nullptr;
    ASSERT_TRUE(waitFor([&] {
        bubble = item(QStringLiteral("bubble:") + busiestRoom.occupantIdentity);
        QQuickItem *video = bubble ? itemBelow(bubble, QStringLiteral("faceVideo")) : nullptr;
        return video && video->isVisible() && video->property("hasPicture").toBool();
    }));

    // Its murmur reaches the playout.
    const QString voice = guestsTrack(MediaTrackSource::microphone).value_or(MediaTrackPublication {}).sid;
    ASSERT_FALSE(voice.isEmpty());
    EXPECT_TRUE(runUntil([&] { return app().localMedia()->playoutLevel(voice) > 0.01; }, kPatience));
    capture(QStringLiteral("guest-camera"));
}
