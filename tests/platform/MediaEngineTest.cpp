// A program of its own that links what the application links of the media
// engine, and no GStreamer: the engine, with GStreamer, its WebRTC stack and
// protobuf, comes in as a module with the first call.
#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/mediaengine/DeferredMediaRoom.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "support/Await.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

bool mapsTheMediaStack()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray mapped = maps.readAll();
    return mapped.contains("libgstwebrtc") && mapped.contains("libprotobuf");
}

const DeviceOption kHeadset {QStringLiteral("headset"), QStringLiteral("Headset 🎧"), true};

// As the call engine switches the microphone: on the room's local
// participant, which the room must first have.
QCoro::Task<> turnMicrophoneOn(MediaRoom &room)
{
    co_await room.local().setMicrophoneEnabled(true);
}

} // namespace

TEST(MediaEngineTest, TheProgramLinksNoneOfTheMediaStack)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(PLENDIX_PROGRAM)});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    ASSERT_TRUE(libraries.contains("libQt6Core")) << libraries.toStdString();
    for (const char *library : {"libgstreamer", "libgstwebrtc", "libgstsdp", "libnice", "libprotobuf"}) {
        EXPECT_FALSE(libraries.contains(library)) << "the program links " << library;
    }
}

// One case, the first to join: the engine, once mapped, stays for the rest
// of the process.
TEST(MediaEngineTest, TheEngineComesInWithTheFirstJoinAndTakesTheDevicesChosenBefore)
{
    ListedDeviceSource devices;
    devices.setAudioInputs({kHeadset});
    DeferredMediaRoom room([&devices] { return MediaEngine::load(devices); }, MediaRoomOptions {}, devices);
    room.setAudioInputDevice(kHeadset.id);
    EXPECT_EQ(room.audioInputDevices(), QList<DeviceOption> {kHeadset});
    EXPECT_TRUE(room.remoteParticipants().isEmpty());
    await(room.disconnectFromRoom());
    ASSERT_FALSE(room.hasEngine()) << "the engine came in before a call";
    ASSERT_FALSE(mapsTheMediaStack());

    // Nothing listens there: the engine's room, not the loading, fails it.
    const MediaRoomError error
        = awaitError<MediaRoomError>(room.connectToRoom(QStringLiteral("ws://127.0.0.1:1"), QStringLiteral("token")));
    EXPECT_NE(error.kind(), MediaRoomError::Kind::internal) << error.message().toStdString();
    EXPECT_TRUE(room.hasEngine());
    EXPECT_TRUE(mapsTheMediaStack());
    EXPECT_EQ(room.connectionState(), MediaConnectionState::disconnected);
    EXPECT_EQ(room.audioInputDevice(), kHeadset.id) << "the engine's room did not take the choice";
    EXPECT_EQ(room.audioInputDevices(), QList<DeviceOption> {kHeadset});
}

TEST(MediaEngineTest, AnEngineThatCannotBeLoadedTurnsTheJoinAwayAndIsTriedAgainAtTheNext)
{
    struct Case
    {
        const char *what;
        QString path;
        QString told;
    };
    const Case cases[] = {
        {"no module", QStringLiteral("/nonexistent/libplendix_livekit_engine.so"),
         QStringLiteral("/nonexistent/libplendix_livekit_engine.so: not found")},
        {"a module without the entry", QStringLiteral(PLENDIX_NOT_A_MEDIA_ENGINE),
         QStringLiteral(PLENDIX_NOT_A_MEDIA_ENGINE ": no entry plendixMediaEngineVersion")},
        {"a module built for another version", QStringLiteral(PLENDIX_OTHER_VERSION_MEDIA_ENGINE),
         QStringLiteral(PLENDIX_OTHER_VERSION_MEDIA_ENGINE ": built for version 0.0.0-other, not this program's")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        ListedDeviceSource devices;
        int attempts = 0;
        DeferredMediaRoom room(
            [&] {
                ++attempts;
                return MediaEngine::loadFrom(test.path, devices);
            },
            MediaRoomOptions {}, devices);
        for (int join = 1; join <= 2; ++join) {
            const MediaRoomError error = awaitError<MediaRoomError>(
                room.connectToRoom(QStringLiteral("ws://127.0.0.1:1"), QStringLiteral("token")));
            EXPECT_EQ(error.kind(), MediaRoomError::Kind::internal);
            EXPECT_TRUE(error.message().contains(QStringLiteral("media engine cannot be loaded")))
                << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(test.told)) << error.message().toStdString();
            EXPECT_EQ(attempts, join);
        }
        EXPECT_FALSE(room.hasEngine());
        EXPECT_EQ(room.connectionState(), MediaConnectionState::disconnected);
    }
}

// A switch outside a call reaches the engine room's own participant, which
// refuses it; an engine that cannot be loaded fails the switch as it fails a
// join, and is tried again at the next.
TEST(MediaEngineTest, TheMicrophoneIsSwitchedOnTheEngineRoomsOwnParticipant)
{
    ListedDeviceSource devices;
    int attempts = 0;
    DeferredMediaRoom unloadable(
        [&] {
            ++attempts;
            return MediaEngine::loadFrom(QStringLiteral("/nonexistent/libplendix_livekit_engine.so"), devices);
        },
        MediaRoomOptions {}, devices);
    for (int switchOn = 1; switchOn <= 2; ++switchOn) {
        const MediaRoomError error = awaitError<MediaRoomError>(turnMicrophoneOn(unloadable));
        EXPECT_EQ(error.kind(), MediaRoomError::Kind::internal) << error.message().toStdString();
        EXPECT_EQ(attempts, switchOn);
    }
    EXPECT_FALSE(unloadable.hasEngine());

    DeferredMediaRoom room([&devices] { return MediaEngine::load(devices); }, MediaRoomOptions {}, devices);
    const MediaRoomError error = awaitError<MediaRoomError>(turnMicrophoneOn(room));
    EXPECT_EQ(error.kind(), MediaRoomError::Kind::invalid) << error.message().toStdString();
    EXPECT_EQ(error.message(), QStringLiteral("Not in a call"));
    EXPECT_TRUE(room.hasEngine());
    EXPECT_EQ(room.localParticipant(), std::nullopt);
}

// The module's room in a call on the media server double, with its guest:
// the room and what it receives reach the program as the program's own types
// (the call engine casts a room, views cast a track to find its frames), as
// the module shares the program's layers rather than carrying copies.
TEST(MediaEngineTest, ACallThroughTheModuleShowsTheGuestsMovingCameraAsTheProgramsOwnVideoTrack)
{
    MediaServerDouble server;
    ASSERT_TRUE(server.start());
    const QJsonObject guest {{"room", "office"}, {"identity", "u-guest"}, {"name", "Zoë 🎥"}};
    ASSERT_FALSE(server.control(QStringLiteral("/guest"), guest).contains(QStringLiteral("error")));
    ListedDeviceSource system;
    TestDeviceSource devices(system, TestDeviceSource::Offer::always);
    {
        const std::unique_ptr<MediaEngine> engine = MediaEngine::load(devices);
        const std::unique_ptr<MediaRoom> made = engine->makeRoom(MediaRoomOptions {});
        QObject *madeObject = made.get();
        ASSERT_TRUE(madeObject->inherits("MediaRoom"));
        EXPECT_EQ(qobject_cast<MediaRoom *>(madeObject), made.get())
            << "the module brought a media room type of its own";
    }
    DeferredMediaRoom room([&devices] { return MediaEngine::load(devices); }, MediaRoomOptions {}, devices);
    room.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
    room.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
    QList<MediaConnectionState> states;
    QObject::connect(&room, &MediaRoom::connectionStateChanged,
                     [&states](MediaConnectionState state, MediaConnectionState) { states.append(state); });

    const QString token = server.control(QStringLiteral("/token"), {{"identity", "u-me"}, {"room", "office"}})
                              .value(QStringLiteral("token"))
                              .toString();
    await(room.connectToRoom(server.url().toString(), token));
    EXPECT_EQ(room.connectionState(), MediaConnectionState::connected);
    await(room.local().setMicrophoneEnabled(true));

    QPointer<MediaVideoTrack> camera;
    ASSERT_TRUE(runUntil(
        [&] {
            for (const MediaParticipant &participant : room.remoteParticipants()) {
                for (const MediaTrackPublication &track : participant.tracks) {
                    if (track.source == MediaTrackSource::camera && track.videoTrack) {
                        camera = track.videoTrack;
                    }
                }
            }
            return !camera.isNull();
        },
        kPatience));
    QObject *received = camera.data();
    EXPECT_EQ(qobject_cast<MediaVideoTrack *>(received), camera.data())
        << "the module brought a video track type of its own";
    int frames = 0;
    QObject::connect(camera, &MediaVideoTrack::frameRendered, [&frames](const QImage &) { ++frames; });
    EXPECT_TRUE(runUntil([&] { return frames >= 3; }, kPatience));

    await(room.disconnectFromRoom());
    EXPECT_TRUE(runUntil([&] { return states.contains(MediaConnectionState::disconnected); }, kPatience));
    EXPECT_TRUE(states.contains(MediaConnectionState::connected)) << "the engine's room's reports reach observers";
}
