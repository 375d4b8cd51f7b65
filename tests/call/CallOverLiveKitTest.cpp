// Two call engines, each on a computer of its own with test devices, in one
// call on the LiveKit media server double: the grants of the fake service
// send them there, as the service sends the application to a real server.
#include "call/CallFixture.h"

#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/localmedia/TestDeviceSource.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"

#include <QJsonArray>

namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

class CallOverLiveKit : public CallFixture
{
protected:
    void SetUp() override
    {
        CallFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(mediaServer.start());
        service.workspaceState().setMediaServer(
            FakeMediaServer {mediaServer.url(), mediaServer.apiKey(), mediaServer.apiSecret()});
    }

    void TearDown() override
    {
        engines.clear();
        localMedia.clear();
        CallFixture::TearDown();
    }

    // An engine whose computer offers only the test camera, tone and speaker.
    CallSession &engineFor(const QString &token)
    {
        Computer &computer
            = computers.emplace_back(settingsFolder.filePath(QStringLiteral("computer-%1.ini").arg(computers.size())));
        ListedDeviceSource system;
        const TestDeviceSource testDevices(system, TestDeviceSource::Offer::always);
        computer.devices.setAudioInputs(testDevices.audioInputs());
        computer.devices.setAudioOutputs(testDevices.audioOutputs());
        computer.devices.setCameras(testDevices.cameras());
        computer.catalog.refresh();
        LocalMedia *media = localMedia.emplace_back(std::make_unique<LocalMedia>(computer.devices)).get();
        WorkspacesAPI api(APIClient(service.baseURL(), &session),
                          [token]() -> QCoro::Task<QString> { co_return QString(token); });
        auto engine = std::make_unique<CallSession>(
            std::move(api), computer.catalog, &computer.settings, localization, nullptr,
            [media](const MediaRoomOptions &) {
                auto room = std::make_unique<LiveKitMediaRoom>(media);
                room->setTimeouts(patientRoomTimeouts());
                return room;
            },
            clock.sleep(), marks.clock());
        engine->setCuePlayer(std::make_unique<RecordingCuePlayer>(&unheardCues));
        return *engines.emplace_back(std::move(engine));
    }

    static std::optional<MediaTrackPublication> remoteTrack(CallSession &engine, MediaTrackSource source)
    {
        for (const MediaParticipant &participant : engine.mediaRoom()->remoteParticipants()) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (track.source == source && track.isSubscribed) {
                    return track;
                }
            }
        }
        return std::nullopt;
    }

    MediaServerDouble mediaServer;
    std::list<std::unique_ptr<LocalMedia>> localMedia;
    std::list<std::unique_ptr<CallSession>> engines;
};

} // namespace

TEST_F(CallOverLiveKit, TwoEnginesHearSeeAndTalkToEachOther)
{
    CallSession &ada = engineFor(QStringLiteral("tok-ada"));
    CallSession &bo = engineFor(QStringLiteral("tok-bo"));
    ASSERT_TRUE(await(ada.join(roomId)));
    ASSERT_TRUE(await(bo.join(roomId)));
    ASSERT_TRUE(runUntil([&] { return ada.participants().size() == 2 && bo.participants().size() == 2; }, kPatience));

    // The engines turn on their microphones and cameras as they connect: each
    // hears the other's tone and sees the other's test pattern.
    ASSERT_TRUE(runUntil(
        [&] {
            return remoteTrack(ada, MediaTrackSource::camera) && remoteTrack(bo, MediaTrackSource::camera)
                && remoteTrack(ada, MediaTrackSource::microphone) && remoteTrack(bo, MediaTrackSource::microphone);
        },
        kPatience));
    int framesAtBo = 0;
    QObject::connect(remoteTrack(bo, MediaTrackSource::camera)->videoTrack, &MediaVideoTrack::frameRendered,
                     [&framesAtBo] { ++framesAtBo; });
    LocalMedia &bosMedia = *localMedia.back();
    const QString adasMicrophone = remoteTrack(bo, MediaTrackSource::microphone)->sid;
    ASSERT_TRUE(runUntil([&] { return framesAtBo >= 10 && bosMedia.playoutLevel(adasMicrophone) > 0.01; }, kPatience))
        << framesAtBo << " frames, level " << bosMedia.playoutLevel(adasMicrophone);

    // Chat, hands and reactions travel on the call's data channels.
    await(ada.sendMessage(QStringLiteral("hello Bo")));
    await(ada.setHandRaised(true));
    ASSERT_TRUE(runUntil(
        [&] { return bo.chat()->messages().size() == 1 && bo.presence()->raisedHands().contains(adaId); }, kPatience));
    EXPECT_EQ(bo.chat()->messages().at(0).body, "hello Bo");

    // Recording, set on the room by the service, reaches both.
    mediaServer.control(
        "/room",
        {{"room", roomId}, {"recording", true}, {"metadata", "{\"recording\":true,\"startedByName\":\"Ada\"}"}});
    EXPECT_TRUE(runUntil([&] { return ada.isRecording() && bo.isRecording(); }, kPatience));

    // Ada's microphone, muted, shows as off at Bo's.
    await(ada.setMicrophone(false, true));
    EXPECT_TRUE(runUntil(
        [&] {
            const auto found
                = std::find_if(bo.participants().cbegin(), bo.participants().cend(),
                               [&](const CallParticipant &participant) { return participant.id == adaId; });
            return found != bo.participants().cend() && !found->isMicrophoneEnabled;
        },
        kPatience));
}
