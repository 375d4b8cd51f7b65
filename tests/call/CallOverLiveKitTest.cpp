// Two call engines, each on a computer of its own with test devices, in one
// call on the LiveKit media server double: the grants of the fake service
// send them there, as the service sends the application to a real server.
#include "call/CallFixture.h"

#include "platform/capture/SyntheticCaptureSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/localmedia/LocalMedia.h"
#include "roomaudio/ListenerDoubles.h"
#include "roomaudio/SmartRoomAudioCoordinator.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"
#include "support/VideoFrames.h"

#include <QJsonArray>
#include <QSet>
#include <QTimer>

namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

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
        roomAudioRefresh.stop();
        engines.clear();
        localMedia.clear();
        CallFixture::TearDown();
    }

    // An engine whose computer offers only the test camera, tone and speaker;
    // with smart room audio when given its coordinator.
    CallSession &engineFor(const QString &token, SmartRoomAudioCoordinator *smartRoomAudio = nullptr)
    {
        Computer &computer
            = computers.emplace_back(settingsFolder.filePath(QStringLiteral("computer-%1.ini").arg(computers.size())));
        ListedDeviceSource system;
        const TestDeviceSource testDevices(system, TestDeviceSource::Offer::always);
        computer.devices.setAudioInputs(testDevices.audioInputs());
        computer.devices.setAudioOutputs(testDevices.audioOutputs());
        computer.devices.setCameras(testDevices.cameras());
        computer.catalog.rescan();
        LocalMedia *media = localMedia.emplace_back(std::make_unique<LocalMedia>(computer.devices)).get();
        media->setCameraOpeningBound(kPatientCameraOpening);
        WorkspacesAPI api(APIClient(service.baseURL(), &session),
                          [token]() -> QCoro::Task<QString> { co_return QString(token); });
        auto engine = std::make_unique<CallSession>(
            std::move(api), computer.catalog, &computer.settings, localization, smartRoomAudio,
            [media](const MediaRoomOptions &) {
                auto room = std::make_unique<LiveKitMediaRoom>(media);
                room->setTimeouts(patientRoomTimeouts());
                return room;
            },
            clock.sleep(), marks.clock());
        engine->roster()->setCuePlayer(std::make_unique<RecordingCuePlayer>(&unheardCues));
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

    // Both engines in the call, each receiving the other's camera.
    void joinBoth(CallSession &ada, CallSession &bo)
    {
        ASSERT_TRUE(awaitWithin(kPatience, ada.join(roomId)));
        ASSERT_TRUE(awaitWithin(kPatience, bo.join(roomId)));
        ASSERT_TRUE(runUntil(
            [&] { return remoteTrack(ada, MediaTrackSource::camera) && remoteTrack(bo, MediaTrackSource::camera); },
            kPatience));
    }

    // Frames of the remote video from this source the engine receives.
    static bool seesFrames(CallSession &engine, MediaTrackSource source, int count)
    {
        return seesVideoFrames(
            [&] { return remoteTrack(engine, source).value_or(MediaTrackPublication {}).videoTrack; }, count,
            kPatience);
    }

    static bool chatArrives(CallSession &from, CallSession &to, const QString &text)
    {
        await(from.messages()->sendMessage(text));
        return runUntil(
            [&] {
                const QList<ChatMessage> messages = to.chat()->messages();
                return std::any_of(messages.cbegin(), messages.cend(),
                                   [&](const ChatMessage &message) { return message.body == text; });
            },
            kPatience);
    }

    static const CallParticipant *participant(const CallSession &engine, const QString &id)
    {
        const auto found
            = std::find_if(engine.roster()->participants().cbegin(), engine.roster()->participants().cend(),
                           [&](const CallParticipant &participant) { return participant.id == id; });
        return found != engine.roster()->participants().cend() ? &*found : nullptr;
    }

    // Each side's smart room audio says again what it plays through every few
    // seconds of its clock, as in a call: what was said while the other's
    // connection was still coming up (or coming back) is not lost for good.
    void keepRefreshingRoomAudio()
    {
        QObject::connect(&roomAudioRefresh, &QTimer::timeout,
                         [this] { marks.advance(SmartRoomAudioCoordinator::deviceStateRefresh); });
        roomAudioRefresh.start(1s);
    }

    MediaServerDouble mediaServer;
    std::list<std::unique_ptr<LocalMedia>> localMedia;
    std::list<std::unique_ptr<CallSession>> engines;
    QTimer roomAudioRefresh;
};

} // namespace

TEST_F(CallOverLiveKit, TwoEnginesHearSeeAndTalkToEachOther)
{
    CallSession &ada = engineFor(QStringLiteral("tok-ada"));
    CallSession &bo = engineFor(QStringLiteral("tok-bo"));
    // The engines turn on their microphones and cameras as they connect: each
    // hears the other's tone and sees the other's test pattern.
    joinBoth(ada, bo);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runUntil(
        [&] {
            return ada.roster()->participants().size() == 2 && bo.roster()->participants().size() == 2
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
    await(ada.messages()->sendMessage(QStringLiteral("hello Bo")));
    await(ada.messages()->setHandRaised(true));
    ASSERT_TRUE(runUntil(
        [&] { return bo.chat()->messages().size() == 1 && bo.presence()->raisedHands().contains(adaId); }, kPatience));
    EXPECT_EQ(bo.chat()->messages().at(0).body, "hello Bo");

    // Recording, set on the room by the service, reaches both.
    mediaServer.control(
        "/room",
        {{"room", roomId}, {"recording", true}, {"metadata", "{\"recording\":true,\"startedByName\":\"Ada\"}"}});
    EXPECT_TRUE(runUntil([&] { return ada.recordingAndLock()->isRecording() && bo.recordingAndLock()->isRecording(); },
                         kPatience));

    // Ada's microphone, muted, shows as off at Bo's.
    await(ada.ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));
    EXPECT_TRUE(runUntil(
        [&] {
            const CallParticipant *seen = participant(bo, adaId);
            return seen && !seen->isMicrophoneEnabled;
        },
        kPatience));
}

// Ada shares a screen and draws on it: Bo's stage lists the share, its
// frames arrive, and the stroke reaches him whole.
TEST_F(CallOverLiveKit, AShareAndItsDrawingReachTheOtherEngine)
{
    CallSession &ada = engineFor(QStringLiteral("tok-ada"));
    CallSession &bo = engineFor(QStringLiteral("tok-bo"));
    auto *screens = new SyntheticCaptureSource;
    ada.sharePublisher()->setCaptureSource(std::unique_ptr<CaptureSource>(screens));
    joinBoth(ada, bo);
    ASSERT_FALSE(HasFatalFailure());

    // The capture keeps delivering, as a screen does.
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, [screens] {
        if (!screens->streams().isEmpty()) {
            screens->streams().constFirst()->deliverFrame();
        }
    });
    frames.start(std::chrono::milliseconds(1000 / CaptureSource::kFramesPerSecond));
    screens->queueChoice({.target = CaptureTarget {.id = QStringLiteral("screen:0"), .size = QSize(640, 360)}});
    ada.sharePublisher()->presentPicker();
    ASSERT_TRUE(runUntil([&] { return ada.sharePublisher()->published().size() == 1; }, kPatience))
        << ada.sharePublisher()->lastErrorText().toStdString();
    ASSERT_TRUE(runUntil([&] { return bo.roster()->screenShares().size() == 1; }, kPatience));
    const ScreenShare shown = bo.roster()->screenShares().constFirst();
    EXPECT_EQ(shown.participantIdentity, adaId);
    EXPECT_EQ(shown.id, ada.sharePublisher()->published().firstKey());
    EXPECT_TRUE(seesFrames(bo, MediaTrackSource::screenShare, 10)) << "Bo sees what Ada shares";
    EXPECT_TRUE(seesFrames(bo, MediaTrackSource::camera, 5)) << "and her camera beside it";

    await(ada.messages()->publishDrawing(
        DrawingPayload::start({"stroke-1", shown.id, 0.004, std::nullopt, {0.25, 0.5}})));
    await(ada.messages()->publishDrawing(DrawingPayload::points("stroke-1", {{0.3, 0.6}, {0.35, 0.65}})));
    await(ada.messages()->publishDrawing(DrawingPayload::end("stroke-1")));
    ASSERT_TRUE(
        runUntil([&] { return !bo.strokes()->strokes().isEmpty() && bo.strokes()->strokes().constFirst().isComplete; },
                 kPatience));
    const Stroke stroke = bo.strokes()->strokes().constFirst();
    EXPECT_EQ(stroke.authorIdentity, adaId);
    EXPECT_EQ(stroke.shareId, shown.id);
    EXPECT_EQ(stroke.points, (QList<DrawingPoint> {{0.25, 0.5}, {0.3, 0.6}, {0.35, 0.65}}));
    frames.stop();
}

// A screen share goes out at no more than 15 frames a second and 1280×720,
// whatever the screen and its capture give, while the camera beside it keeps
// its 30: as the sending pipelines are set, and as the log names each.
TEST_F(CallOverLiveKit, AShareIsSentAtFifteenFramesASecondBesideAThirtyFrameCamera)
{
    LogCapture log(Log::Category::call);
    CallSession &ada = engineFor(QStringLiteral("tok-ada"));
    CallSession &bo = engineFor(QStringLiteral("tok-bo"));
    auto *screens = new SyntheticCaptureSource;
    ada.sharePublisher()->setCaptureSource(std::unique_ptr<CaptureSource>(screens));
    joinBoth(ada, bo);
    ASSERT_FALSE(HasFatalFailure());
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, [screens] {
        if (!screens->streams().isEmpty()) {
            screens->streams().constFirst()->deliverFrame();
        }
    });
    frames.start(std::chrono::milliseconds(1000 / CaptureSource::kFramesPerSecond));
    screens->queueChoice({.target = CaptureTarget {.id = QStringLiteral("screen:0"), .size = QSize(1920, 1080)}});
    ada.sharePublisher()->presentPicker();
    ASSERT_TRUE(runUntil([&] { return ada.sharePublisher()->published().size() == 1; }, kPatience))
        << ada.sharePublisher()->lastErrorText().toStdString();
    ASSERT_TRUE(seesFrames(bo, MediaTrackSource::screenShare, 5));

    auto *room = qobject_cast<LiveKitMediaRoom *>(ada.mediaRoom());
    ASSERT_NE(room, nullptr);
    const auto senderOf = [&](MediaTrackSource source) -> std::optional<VideoSenderSettings> {
        for (const MediaTrackPublication &track : room->localParticipant().value_or(MediaParticipant {}).tracks) {
            if (track.source == source) {
                const std::optional<LiveKitMediaRoom::VideoSending> sending = room->videoSending(track.sid);
                return sending ? sending->sender : std::nullopt;
            }
        }
        return std::nullopt;
    };
    const std::optional<VideoSenderSettings> share = senderOf(MediaTrackSource::screenShare);
    const std::optional<VideoSenderSettings> camera = senderOf(MediaTrackSource::camera);
    ASSERT_TRUE(share && camera);
    EXPECT_EQ(share->frameRate, 15);
    EXPECT_EQ(share->size, QSize(1280, 720));
    EXPECT_EQ(share->keyFrameDistance, 30) << "two seconds of its frames";
    // Its full layer's; the smaller layers of a simulcast share add their own.
    const int fullBitrate = share->layers.isEmpty() ? share->bitrate : share->layers.last().bitrate;
    EXPECT_LE(fullBitrate, 1280 * 720 * 15 / 20) << "the bitrate of 15 frames, not of 30";
    EXPECT_EQ(camera->frameRate, 30);

    const QStringList lines = log.lines();
    const auto logged = [&](const QString &start, const QString &shape) {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
            return line.startsWith(start) && line.contains(QStringLiteral(" goes out at ")) && line.contains(shape);
        });
    };
    EXPECT_TRUE(logged(QStringLiteral("media room: the screen share"), QStringLiteral(" 1280x720, 15 frames a second")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(logged(QStringLiteral("media room: the camera"), QStringLiteral(", 30 frames a second")))
        << lines.join(u'\n').toStdString();
    frames.stop();
}

// Each side's smart room audio tells the other what it plays through, and
// Bo's answer that Ada is not in his room reaches her by name.
TEST_F(CallOverLiveKit, SmartRoomAudioMessagesTravelBetweenTheEngines)
{
    DoubledListener adasEars(48000);
    DoubledListener bosEars(48000);
    SmartRoomAudioCoordinator adasRoomAudio(*adasEars.listener, marks.clock());
    SmartRoomAudioCoordinator bosRoomAudio(*bosEars.listener, marks.clock());
    CallSession &ada = engineFor(QStringLiteral("tok-ada"), &adasRoomAudio);
    CallSession &bo = engineFor(QStringLiteral("tok-bo"), &bosRoomAudio);
    QList<MediaDataMessage> atAda;
    QList<MediaDataMessage> atBo;
    QObject::connect(ada.mediaRoom(), &MediaRoom::dataReceived,
                     [&atAda](const MediaDataMessage &message) { atAda.append(message); });
    QObject::connect(bo.mediaRoom(), &MediaRoom::dataReceived,
                     [&atBo](const MediaDataMessage &message) { atBo.append(message); });
    ASSERT_TRUE(awaitWithin(kPatience, ada.join(roomId)));
    ASSERT_TRUE(awaitWithin(kPatience, bo.join(roomId)));
    keepRefreshingRoomAudio();

    const auto roomAudioFrom = [](const QList<MediaDataMessage> &received, const QString &sender) {
        QList<SmartRoomAudioPayload> payloads;
        for (const MediaDataMessage &message : received) {
            if (message.topic == "smart-room-audio" && message.senderIdentity == sender) {
                if (const std::optional<SmartRoomAudioPayload> payload
                    = SmartRoomAudioPayload::decode(message.payload)) {
                    payloads.append(*payload);
                }
            }
        }
        return payloads;
    };
    EXPECT_TRUE(runUntil([&] { return !roomAudioFrom(atAda, boId).isEmpty() && !roomAudioFrom(atBo, adaId).isEmpty(); },
                         kPatience));
    bo.roomAudio().answerNotMyRoom();
    const SmartRoomAudioPayload denial {SmartRoomAudioPayload::CoLocationDeny {{adaId}}};
    EXPECT_TRUE(runUntil([&] { return roomAudioFrom(atAda, boId).contains(denial); }, kPatience));
}

// Ada and Bo share a room by their network group. When Ada turns on a
// microphone she joined without, the media server subscribes Bo to it at
// once: Bo declines it before its sound arrives instead of playing it until
// it does.
TEST_F(CallOverLiveKit, ATrackOfAParticipantInThisRoomIsDeclinedBeforeItsSoundArrives)
{
    DoubledListener adasEars(48000);
    DoubledListener bosEars(48000);
    SmartRoomAudioCoordinator adasRoomAudio(*adasEars.listener, marks.clock());
    SmartRoomAudioCoordinator bosRoomAudio(*bosEars.listener, marks.clock());
    CallSession &ada = engineFor(QStringLiteral("tok-ada"), &adasRoomAudio);
    CallSession &bo = engineFor(QStringLiteral("tok-bo"), &bosRoomAudio);
    keepRefreshingRoomAudio();

    QCoro::Task<bool> adaJoining = ada.join(roomId);
    await(ada.ownMedia()->setMicrophone(false, CallOwnMedia::SwitchedBy::user));
    ASSERT_TRUE(awaitWithin(kPatience, std::move(adaJoining)));
    ASSERT_TRUE(awaitWithin(kPatience, bo.join(roomId)));
    ASSERT_TRUE(runUntil([&] { return bosRoomAudio.coLocated().contains(adaId); }, kPatience));
    // Ada's camera may be subscribed at any time (it pauses while nobody
    // receives it); only her microphone must never be.
    QSet<QString> subscribedAtBo;
    QObject::connect(bo.mediaRoom(), &MediaRoom::trackSubscribed,
                     [&subscribedAtBo](const QString &, const QString &sid) { subscribedAtBo.insert(sid); });

    ASSERT_FALSE(remoteTrack(bo, MediaTrackSource::microphone)) << "Ada joined without a microphone";
    await(ada.ownMedia()->setMicrophone(true, CallOwnMedia::SwitchedBy::user));
    const auto adasMicrophoneAtBo = [&]() -> QString {
        for (const MediaParticipant &participant : bo.mediaRoom()->remoteParticipants()) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (participant.identity == adaId && track.isAudio()) {
                    return track.sid;
                }
            }
        }
        return {};
    };
    ASSERT_TRUE(runUntil([&] { return !adasMicrophoneAtBo().isEmpty(); }, kPatience));
    // Its sound would arrive within a moment of the subscription.
    runUntil([] { return false; }, 5s);

    EXPECT_FALSE(subscribedAtBo.contains(adasMicrophoneAtBo()));
    EXPECT_FALSE(remoteTrack(bo, MediaTrackSource::microphone));
    EXPECT_TRUE(ada.ownMedia()->isMicrophoneEnabled());
}

// The server drops Ada's socket: she joins again and the call goes on. Then
// the server removes Bo from the room.
TEST_F(CallOverLiveKit, ADroppedSocketRejoinsAndARemovalEndsTheCall)
{
    CallSession &ada = engineFor(QStringLiteral("tok-ada"));
    CallSession &bo = engineFor(QStringLiteral("tok-bo"));
    QStringList adasStates;
    QStringList bosStates;
    QObject::connect(&ada, &CallSession::stateChanged, &ada,
                     [&adasStates, &ada] { adasStates.append(ada.state().description()); });
    QObject::connect(&bo, &CallSession::stateChanged, &bo,
                     [&bosStates, &bo] { bosStates.append(bo.state().description()); });
    joinBoth(ada, bo);
    ASSERT_FALSE(HasFatalFailure());
    await(ada.messages()->setHandRaised(true));
    ASSERT_TRUE(runUntil([&] { return bo.presence()->raisedHands().contains(adaId); }, kPatience));

    adasStates.clear();
    ASSERT_FALSE(mediaServer.control("/drop", {{"room", roomId}, {"identity", adaId}}).contains("error"));
    ASSERT_TRUE(runUntil(
        [&] { return adasStates.contains("reconnecting") && ada.state() == CallState::Kind::connected; }, kPatience))
        << adasStates.join(", ").toStdString();
    EXPECT_FALSE(adasStates.contains("idle")) << "the call never ended for Ada";

    // Media, chat and the raised hand carry on.
    ASSERT_TRUE(runUntil(
        [&] { return remoteTrack(ada, MediaTrackSource::camera) && remoteTrack(bo, MediaTrackSource::camera); },
        kPatience));
    EXPECT_TRUE(seesFrames(ada, MediaTrackSource::camera, 10)) << "Ada sees Bo's camera again";
    EXPECT_TRUE(seesFrames(bo, MediaTrackSource::camera, 10)) << "Bo sees Ada's camera again";
    EXPECT_TRUE(chatArrives(ada, bo, QStringLiteral("back again")));
    EXPECT_TRUE(chatArrives(bo, ada, QStringLiteral("welcome back")));
    EXPECT_TRUE(runUntil([&] { return bo.presence()->raisedHands().contains(adaId); }, kPatience));

    // A removal is no lost connection: Bo's engine does not try to rejoin.
    bosStates.clear();
    ASSERT_FALSE(
        mediaServer.control("/leave", {{"room", roomId}, {"identity", boId}, {"reason", "PARTICIPANT_REMOVED"}})
            .contains("error"));
    ASSERT_TRUE(runUntil([&] { return bo.state().kind() == CallState::Kind::failed; }, kPatience))
        << bo.state().description().toStdString();
    EXPECT_EQ(bo.state().reason()->kind(), CallEndReason::Kind::removedFromRoom);
    EXPECT_EQ(bosStates, QStringList {"failed(removedFromRoom)"});
    EXPECT_TRUE(
        runUntil([&] { return ada.roster()->participants().size() == 1 && !participant(ada, boId); }, kPatience));
    EXPECT_EQ(ada.state(), CallState::Kind::connected);
}

// The token Ada joined with has run out during the call and the server handed
// out none newer: the media server refuses her resume and her rejoin with it,
// and the engine asks the service for a fresh grant instead of ending the
// call as not permitted.
TEST_F(CallOverLiveKit, ARejoinRefusedForAnOldTokenGoesOnWithAFreshGrant)
{
    CallSession &ada = engineFor(QStringLiteral("tok-ada"));
    CallSession &bo = engineFor(QStringLiteral("tok-bo"));
    QStringList adasStates;
    QObject::connect(&ada, &CallSession::stateChanged, &ada,
                     [&adasStates, &ada] { adasStates.append(ada.state().description()); });
    joinBoth(ada, bo);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_FALSE(mediaServer.control("/expire-token", {{"room", roomId}, {"identity", adaId}}).contains("error"));
    ASSERT_FALSE(mediaServer.control("/drop", {{"room", roomId}, {"identity", adaId}}).contains("error"));
    ASSERT_TRUE(runUntil(
        [&] {
            return (adasStates.contains("reconnecting") && ada.state() == CallState::Kind::connected)
                || ada.state().kind() == CallState::Kind::failed;
        },
        kPatience))
        << adasStates.join(", ").toStdString();
    EXPECT_EQ(ada.state(), CallState::Kind::connected) << adasStates.join(", ").toStdString();
    ASSERT_TRUE(runUntil(
        [&] { return remoteTrack(ada, MediaTrackSource::camera) && remoteTrack(bo, MediaTrackSource::camera); },
        kPatience));
    EXPECT_TRUE(seesFrames(bo, MediaTrackSource::camera, 10)) << "Bo sees Ada's camera again";
}

// A camera that breaks, during the call or as it opens: Ada sees the device
// notice at once, the log says why, and the camera shows as off at both ends.
TEST_F(CallOverLiveKit, ACameraThatBreaksShowsItsNoticeAtOnceAndGoesOffForBoth)
{
    CallSession &ada = engineFor(QStringLiteral("tok-ada"));
    CallSession &bo = engineFor(QStringLiteral("tok-bo"));
    LocalMedia &adasMedia = *localMedia.front();
    joinBoth(ada, bo);
    ASSERT_FALSE(HasFatalFailure());
    LogCapture log(Log::Category::call);
    const auto cameraShowsOff = [&] {
        const CallParticipant *seen = participant(bo, adaId);
        return !ada.ownMedia()->isCameraEnabled() && seen && !seen->isCameraEnabled;
    };
    const auto logged = [&log](const QString &text) {
        const QStringList lines = log.lines();
        return std::any_of(lines.cbegin(), lines.cend(), [&text](const QString &line) { return line.contains(text); });
    };

    // Unplugged mid-call: a few seconds of picture, then none.
    adasMedia.replaceSourceForTests(TestDeviceSource::kCameraId,
                                    QStringLiteral("videotestsrc is-live=true num-buffers=60"));
    await(ada.ownMedia()->setCamera(false));
    await(ada.ownMedia()->setCamera(true));
    ASSERT_TRUE(runUntil([&] { return !ada.ownMedia()->deviceNotice().isEmpty(); }, kPatience));
    EXPECT_EQ(ada.ownMedia()->deviceNotice(), "Could not open the camera.");
    EXPECT_TRUE(logged("camera stopped working: the device stopped delivering"))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(runUntil(cameraShowsOff, kPatience));

    // Broken as it opens: refused as soon as the media engine gives up on it,
    // however long a camera may take to show its first picture.
    adasMedia.setCameraOpeningBound(std::chrono::minutes(10));
    adasMedia.replaceSourceForTests(TestDeviceSource::kCameraId,
                                    QStringLiteral("fakesrc is-live=true sizetype=fixed sizemax=4096"));
    log.take();
    await(ada.ownMedia()->setCamera(true));
    EXPECT_EQ(ada.ownMedia()->deviceNotice(), "Could not open the camera.");
    EXPECT_TRUE(logged("type of stream")) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(logged("showed no picture"));
    EXPECT_TRUE(runUntil(cameraShowsOff, kPatience));
}
