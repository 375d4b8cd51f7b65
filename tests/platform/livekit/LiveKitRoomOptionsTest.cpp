// The room options as a LiveKit media server sees them: in the requests our
// room sends, through the double.
#include "platform/livekit/LiveKitMediaRoom.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "support/Await.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"
#include "support/RemoteTracks.h"

#include <QJsonArray>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// What the server counts of a sound beyond the encoder's bitrate: fifty
// packets a second, each with its RTP header and extensions (the audio level,
// and the transport-wide number of four bytes more).
constexpr int kVoiceHeaders = 50 * 44 * 8;
// Sound sent as RED carries a copy of the packet before beside each packet,
// on top of the encoder's bitrate, as LiveKit's clients send it.
constexpr int kRedCopies = 1;

struct OptionsComputer
{
    explicit OptionsComputer(MediaRoomOptions options = {})
        : room(&media, std::move(options))
    {
        media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
        media.setCameraOpeningBound(kPatientCameraOpening);
    }

    QPointer<MediaVideoTrack> remoteCamera() const { return firstRemoteVideo(room, MediaTrackSource::camera); }

    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    LiveKitMediaRoom room;
};

class LiveKitRoomOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    void join(OptionsComputer &computer, const QString &identity)
    {
        const QString token
            = server.control("/token", {{"identity", identity}, {"room", "office"}}).value("token").toString();
        await(computer.room.connectToRoom(server.url().toString(), token));
        ASSERT_EQ(computer.room.connectionState(), MediaConnectionState::connected);
    }

    // Every request of that kind the double took from that participant.
    QList<QJsonObject> requests(const QString &identity, const QString &kind)
    {
        QUrlQuery query;
        query.addQueryItem("identity", identity);
        query.addQueryItem("kind", kind);
        QList<QJsonObject> messages;
        for (const QJsonValue entry : server.query("/received?" + query.toString()).value("received").toArray()) {
            messages << entry.toObject().value("message").toObject().value(kind).toObject();
        }
        return messages;
    }

    // What the server receives of the participant's microphone over its last
    // second, in bits per second; 0 until a whole second has come.
    int voiceBitrate(const QString &identity)
    {
        const QJsonObject state = server.participantState(identity);
        for (const QJsonValue track : state.value("tracks").toArray()) {
            if (track.toObject().value("source").toString() == "MICROPHONE") {
                const QString sid = track.toObject().value("sid").toString();
                const QJsonObject layers = state.value("layer_bitrates").toObject().value(sid).toObject();
                return layers.isEmpty() ? 0 : layers.begin()->toInt();
            }
        }
        return 0;
    }

    MediaServerDouble server;
};

QJsonArray names(std::initializer_list<const char *> list)
{
    QJsonArray array;
    for (const char *name : list) {
        array.append(QString::fromLatin1(name));
    }
    return array;
}

} // namespace

TEST_F(LiveKitRoomOptionsTest, PublishedTracksCarryTheOptionsToTheServer)
{
    MediaRoomOptions plain;
    plain.audioPublishing.discontinuousTransmission = false;
    plain.audioPublishing.redundantAudioData = false;
    plain.audioPublishing.maxBitrate = 24'000;
    plain.audioCapture.autoGainControl = false;
    plain.audioCapture.noiseSuppression = false;
    plain.cameraCapture = {.dimensions = {640, 360}, .frameRate = 15};
    plain.videoPublishing.cameraEncoding = MediaRoomOptions::VideoEncoding {.maxBitrate = 300'000, .maxFrameRate = 10};
    struct Case
    {
        const char *identity;
        MediaRoomOptions options;
        bool disablesRed;
        QJsonArray features;
        int width;
        int height;
        // The default is what speech needs, not the encoder's own 64 kbit/s.
        int mostVoiceBitrate;
    };
    const Case cases[] = {
        {"defaults",
         {},
         false,
         names({"TF_AUTO_GAIN_CONTROL", "TF_ECHO_CANCELLATION", "TF_NOISE_SUPPRESSION"}),
         1280,
         720,
         32'000},
        {"plain", plain, true, names({"TF_NO_DTX", "TF_ECHO_CANCELLATION"}), 640, 360, 24'000},
    };
    for (const Case &c : cases) {
        OptionsComputer computer(c.options);
        join(computer, c.identity);
        await(computer.room.local().setMicrophoneEnabled(true));
        // A capture that leaves size and rate open takes the options' camera.
        await(computer.room.local().setCameraEnabled(true, MediaCameraCapture {}));

        const QList<QJsonObject> added = requests(c.identity, "add_track");
        ASSERT_EQ(added.size(), 2) << c.identity;
        const QJsonObject microphone = added.value(0);
        const QJsonObject camera = added.value(1);
        EXPECT_EQ(microphone.value("source").toString(), "MICROPHONE") << c.identity;
        EXPECT_EQ(microphone.value("disable_red").toBool(), c.disablesRed) << c.identity;
        EXPECT_EQ(microphone.value("audio_features").toArray(), c.features) << c.identity;
        EXPECT_EQ(camera.value("source").toString(), "CAMERA") << c.identity;
        EXPECT_EQ(camera.value("width").toInt(), c.width) << c.identity;
        EXPECT_EQ(camera.value("height").toInt(), c.height) << c.identity;
        EXPECT_FALSE(camera.contains("disable_red")) << c.identity;
        ASSERT_TRUE(runUntil([&] { return voiceBitrate(c.identity) > 0; }, kRoomPatience)) << c.identity;
        const int copies = c.disablesRed ? 0 : kRedCopies;
        EXPECT_LE(voiceBitrate(c.identity), c.mostVoiceBitrate * (1 + copies) + kVoiceHeaders) << c.identity;
        await(computer.room.disconnectFromRoom());
    }
}

TEST_F(LiveKitRoomOptionsTest, AdaptiveStreamAsksForTheSizeTheViewsShowAndPausesAVideoNoneShows)
{
    OptionsComputer alice;
    MediaRoomOptions fixed;
    fixed.adaptiveStream = false;
    OptionsComputer bob;
    OptionsComputer carol(fixed);
    join(alice, "alice");
    join(bob, "bob");
    join(carol, "carol");
    await(alice.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15}));
    ASSERT_TRUE(runUntil([&] { return bob.remoteCamera() && carol.remoteCamera(); }, kRoomPatience));
    const QPointer<MediaVideoTrack> atBob = bob.remoteCamera();
    const QPointer<MediaVideoTrack> atCarol = carol.remoteCamera();
    const QString sid = atBob->sid();
    int frames = 0;
    int carolFrames = 0;
    QObject::connect(atBob, &MediaVideoTrack::frameRendered, [&frames] { ++frames; });
    QObject::connect(atCarol, &MediaVideoTrack::frameRendered, [&carolFrames] { ++carolFrames; });
    ASSERT_TRUE(runUntil([&] { return frames >= 3; }, kRoomPatience)) << "a video no view has shown comes in full";
    EXPECT_TRUE(requests("bob", "track_setting").isEmpty());
    const auto settingOf = [&](const QString &identity) {
        return server.participantState(identity).value("track_settings").toObject().value(sid).toObject();
    };

    // Two views, one large and one small, then both hidden for a moment.
    const QObject large;
    const QObject small;
    atBob->setShownSize(&small, {160, 90});
    atBob->setShownSize(&large, {240, 135});
    atCarol->setShownSize(&large, {240, 135});
    ASSERT_TRUE(runUntil([&] { return settingOf("bob").value("width") == 240; }, kRoomPatience));
    EXPECT_EQ(settingOf("bob").value("height").toInt(), 135);
    atBob->setShownSize(&large, {});
    atBob->setShownSize(&small, {});
    atBob->setShownSize(&small, {160, 90});
    ASSERT_TRUE(runUntil([&] { return settingOf("bob").value("width") == 160; }, kRoomPatience));

    // Hidden from every view for good: the server stops sending it to bob,
    // and only to bob. The wait before a pause began for the flicker above
    // first, so it has passed once this pause is in.
    atBob->setShownSize(&small, {});
    atCarol->setShownSize(&large, {});
    const QJsonArray pausedSid {sid};
    ASSERT_TRUE(
        runUntil([&] { return server.participantState("bob").value("paused").toArray() == pausedSid; }, kRoomPatience));
    // Carol's frames keep coming and tell the time: what was on its way to
    // bob lands, then nothing more does.
    const auto carolSees = [&](int more) {
        const int until = carolFrames + more;
        return runUntil([&] { return carolFrames >= until; }, kRoomPatience);
    };
    ASSERT_TRUE(carolSees(15));
    const int framesWhenPaused = frames;
    const int forwardedWhenPaused = server.participantState("bob").value("forwarded").toObject().value(sid).toInt();
    ASSERT_TRUE(carolSees(20));
    EXPECT_EQ(frames, framesWhenPaused) << "no frame of a paused video arrives";
    EXPECT_EQ(server.participantState("bob").value("forwarded").toObject().value(sid).toInt(), forwardedWhenPaused);

    // Shown again: the picture comes back, from a keyframe asked of alice.
    atBob->setShownSize(&small, {160, 90});
    ASSERT_TRUE(runUntil([&] { return frames >= framesWhenPaused + 5; }, kRoomPatience))
        << "a video shown again comes back";
    EXPECT_TRUE(server.participantState("bob").value("paused").toArray().isEmpty());
    EXPECT_GE(server.participantState("alice").value("keyframe_requests").toObject().value(sid).toInt(), 1);

    // The settings, coalesced, and nothing from a room without adaptive stream.
    const QList<QJsonObject> settings = requests("bob", "track_setting");
    ASSERT_EQ(settings.size(), 4) << "a burst of view changes is sent as the size it settled on; a flicker "
                                     "pauses nothing";
    EXPECT_FALSE(settings.value(1).value("disabled").toBool());
    EXPECT_TRUE(settings.value(2).value("disabled").toBool());
    EXPECT_FALSE(settings.value(3).value("disabled").toBool());
    EXPECT_EQ(settings.value(3).value("track_sids").toArray(), QJsonArray {sid});
    EXPECT_EQ(settings.value(3).value("width").toInt(), 160);
    EXPECT_TRUE(requests("carol", "track_setting").isEmpty());
    EXPECT_TRUE(server.participantState("carol").value("paused").toArray().isEmpty());
    for (OptionsComputer *computer : {&alice, &bob, &carol}) {
        await(computer->room.disconnectFromRoom());
    }
}
