/*
 * Joins several media rooms to one in-process hub and checks what a change made in one room looks
 * like from the others. A typical test awaits an operation, then compares two views of it: the
 * participant snapshots read from a room, and the text lines that RoomEvents gathered since its
 * last take(). Because take() empties the recorder, tests first drain the lines left over from
 * joining, and the order of later calls decides which lines are seen. Parameterised suites run one
 * body over a table of cases for device failures, missing devices and operations tried without a
 * connection.
 */
#include "platform/LoopbackPeople.h"
#include "platform/RoomEvents.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include "support/Await.h"
#include "support/LoopbackMediaToken.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The id must name a camera that the joined rooms list, since LoopbackDeviceAbsence shows that a
// capture naming an unlisted camera is refused.
const MediaCameraCapture kCapture {QStringLiteral("loopback-camera"), QSize(1280, 720), 30};

// Returns a copy of the first track with the given source, or nullopt if there is none. Callers
// that use -> straight away rely on having published that source just before. The copy still
// points at the same videoTrack object, so it can be used to push frames or compare identity.
std::optional<MediaTrackPublication> trackOf(const MediaParticipant &participant, MediaTrackSource source)
{
    for (const MediaTrackPublication &track : participant.tracks) {
        if (track.source == source) {
            return track;
        }
    }
    return std::nullopt;
}

class LoopbackMedia : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so the call with its hub outlives
    // the rooms, and the rooms outlive the recorders attached to them. Alice is in the call before
    // Bob joins.
    LoopbackCall call;
    std::unique_ptr<LoopbackMediaRoom> alice = call.join(kAlice);
    std::unique_ptr<LoopbackMediaRoom> bob = call.join(kBob);
    RoomEvents aliceEvents {*alice};
    RoomEvents bobEvents {*bob};

    void SetUp() override
    {
        // Recorders attached after joining still pick up lines from it, such as the change to
        // Connected. Draining them here lets a test compare whole lists without those lines.
        aliceEvents.take();
        bobEvents.take();
    }

    // Bob has a single remote participant, so index 0 is Alice. The result is a snapshot taken at
    // the time of the call and must be fetched again after a change. If she were missing, value(0)
    // would yield an empty participant instead of failing on the index.
    MediaParticipant aliceSeenByBob() const { return bob->remoteParticipants().value(0); }
};

TEST_F(LoopbackMedia, TheMicrophoneIsPublishedOnceThenMutedAndUnmuted)
{
    await(alice->setMicrophoneEnabled(true));
    // The sid is read once here and reused below, which also proves that muting and unmuting keep
    // the same track.
    const QString sid = trackOf(*alice->localParticipant(), MediaTrackSource::microphone)->sid;
    EXPECT_EQ(aliceEvents.take(), QStringList {QStringLiteral("published alice ") + sid});
    // The receiving side records two lines, publication and then subscription, without having
    // asked for the track. The publisher records the first one alone.
    EXPECT_EQ(bobEvents.take(),
              QStringList({QStringLiteral("published alice ") + sid, QStringLiteral("subscribed alice ") + sid}));
    EXPECT_TRUE(aliceSeenByBob().isMicrophoneEnabled());
    EXPECT_TRUE(aliceSeenByBob().tracks.value(0).isSubscribed);

    await(alice->setMicrophoneEnabled(false));
    // Turning off a microphone that is already off must be silent: the lists below hold one muted
    // line, not two.
    await(alice->setMicrophoneEnabled(false));
    EXPECT_FALSE(alice->localParticipant()->isMicrophoneEnabled());
    EXPECT_FALSE(aliceSeenByBob().isMicrophoneEnabled());
    await(alice->setMicrophoneEnabled(true));

    const QStringList muting = {QStringLiteral("muted alice ") + sid, QStringLiteral("unmuted alice ") + sid};
    EXPECT_EQ(aliceEvents.take(), muting);
    EXPECT_EQ(bobEvents.take(), muting);
    // Enabling again unmutes the existing track. A second publication would make this 2.
    EXPECT_EQ(aliceSeenByBob().tracks.size(), 1);
}

TEST_F(LoopbackMedia, TheCameraRemembersItsCaptureAndCarriesATrack)
{
    await(alice->setCameraEnabled(true, kCapture));

    EXPECT_EQ(alice->cameraCapture(), kCapture);
    const auto own = trackOf(*alice->localParticipant(), MediaTrackSource::camera);
    // Stops the test here, because the next lines dereference both the optional and the track
    // pointer.
    ASSERT_TRUE(own && own->videoTrack);
    EXPECT_EQ(own->videoTrack->sid(), own->sid);
    EXPECT_TRUE(alice->localParticipant()->isCameraEnabled());
    // Both ends share one track object, so this compares pointers rather than contents. Other
    // tests depend on it when they push a frame on one side and watch for it on the other.
    EXPECT_EQ(trackOf(aliceSeenByBob(), MediaTrackSource::camera)->videoTrack, own->videoTrack);
    EXPECT_FALSE(alice->localParticipant()->isMicrophoneEnabled());
}

TEST_F(LoopbackMedia, TheCameraTrackEndsWithTheConnection)
{
    await(alice->setCameraEnabled(true, kCapture));
    // A QPointer becomes null when its object is destroyed, so it can be tested after the track is
    // gone, which a plain pointer could not.
    const QPointer<MediaVideoTrack> track = trackOf(*alice->localParticipant(), MediaTrackSource::camera)->videoTrack;

    await(alice->disconnectFromRoom());
    // Objects released with deleteLater() wait for a DeferredDelete event. The test does not go
    // back to an event loop, so it delivers those events itself before looking at the pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(track);
}

// One row per device kind, so that microphone and camera go through the same test body.
struct DeviceFailure
{
    const char *name;
    MediaTrackSource source;
    // Turns the device on or off through the common MediaRoom interface, hiding that the camera
    // call needs a capture and the microphone call does not.
    std::function<QCoro::Task<>(MediaRoom &, bool)> turn;
    const char *message;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure output.
// Without it the parameter would be shown as raw bytes.
void PrintTo(const DeviceFailure &c, std::ostream *out)
{
    *out << c.name;
}

class LoopbackDeviceFailure : public ::testing::TestWithParam<DeviceFailure>
{
};

// With two failures armed, the calls run off, on, on, on: the first succeeds, the next two throw
// and the last succeeds.
TEST_P(LoopbackDeviceFailure, FailsToOpenAsOftenAsToldButNeverWhenTurnedOff)
{
    const DeviceFailure &c = GetParam();
    LoopbackCall call;
    auto alice = call.join(kAlice);
    alice->failNextEnables(c.source, 2);

    // Turning off comes first to show that it neither fails nor uses up one of the two armed
    // failures. If it did use one, the second attempt in the loop would succeed and awaitError
    // would have no error to return.
    await(c.turn(*alice, false));
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(awaitError<MediaRoomError>(c.turn(*alice, true)).message(), QString::fromUtf8(c.message));
        // A failed attempt must leave no half-published track behind.
        EXPECT_FALSE(trackOf(*alice->localParticipant(), c.source));
    }
    await(c.turn(*alice, true));

    const auto published = trackOf(*alice->localParticipant(), c.source);
    ASSERT_TRUE(published);
    // The earlier off call must not carry over as a muted state once the device opens.
    EXPECT_FALSE(published->isMuted);
}

// The last argument turns the row's name into the test name suffix, such as /Microphone.
// GoogleTest requires these suffixes to be unique within the suite and free of spaces.
INSTANTIATE_TEST_SUITE_P(Loopback, LoopbackDeviceFailure,
                         ::testing::Values(DeviceFailure {"Microphone", MediaTrackSource::microphone,
                                                          [](MediaRoom &room, bool on) {
                                                              return room.local().setMicrophoneEnabled(on);
                                                          },
                                                          "Could not open the microphone"},
                                           DeviceFailure {"Camera", MediaTrackSource::camera,
                                                          [](MediaRoom &room, bool on) {
                                                              return room.local().setCameraEnabled(on, kCapture);
                                                          },
                                                          "Could not open the camera"}),
                         [](const auto &info) { return std::string(info.param.name); });

// An action that needs a connection, stored as a callable so that one test can run the whole
// table.
struct Operation
{
    const char *name;
    std::function<QCoro::Task<>(MediaRoom &)> run;
};

void PrintTo(const Operation &c, std::ostream *out)
{
    *out << c.name;
}

class LoopbackOutsideACall : public ::testing::TestWithParam<Operation>
{
};

TEST_P(LoopbackOutsideACall, IsRefused)
{
    LoopbackCall call;
    // Built on the hub directly rather than with call.join(), so the room exists but has not
    // connected.
    LoopbackMediaRoom room(&call.hub);

    const auto error = awaitError<MediaRoomError>(GetParam().run(room));

    EXPECT_EQ(error.message(), QStringLiteral("Not in a call"));
}

// Written as a coroutine so that the track lives in the coroutine frame until publishing finishes.
// A plain lambda returning the task would destroy its local track on return, leaving the task with
// a dangling pointer.
QCoro::Task<> publishShare(MediaRoom &room)
{
    MediaVideoTrack track(QStringLiteral("share"), MediaTrackSource::screenShare);
    co_await room.local().publishVideoTrack(&track, {});
}

// The rows for Unpublish and Subscribe name a track this room does not have, yet the expected
// error is still "Not in a call". The connection check therefore has to come before the sid
// lookup, whose errors read "No published track" and "No remote track".
INSTANTIATE_TEST_SUITE_P(
    Loopback, LoopbackOutsideACall,
    ::testing::Values(
        Operation {"Microphone", [](MediaRoom &room) { return room.local().setMicrophoneEnabled(true); }},
        Operation {"Camera", [](MediaRoom &room) { return room.local().setCameraEnabled(true, kCapture); }},
        Operation {"Share", publishShare},
        Operation {"Unpublish",
                   [](MediaRoom &room) { return room.local().unpublishTrack(QStringLiteral("TR_000001")); }},
        Operation {"Data", [](MediaRoom &room) { return room.local().publishData("x", QStringLiteral("chat"), true); }},
        Operation {"Subscribe", [](MediaRoom &room) { return room.setSubscribed(QStringLiteral("TR_000001"), true); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LoopbackSubscriptions, WhatEachComputerReceivesAndHowLoudIsItsOwn)
{
    LoopbackCall call;
    auto alice = call.join(kAlice);
    auto bob = call.join(kBob);
    auto carol = call.join(kCarol);
    await(alice->setMicrophoneEnabled(true));
    await(alice->setCameraEnabled(true, kCapture));
    const QString mic = trackOf(*alice->localParticipant(), MediaTrackSource::microphone)->sid;
    const QString cam = trackOf(*alice->localParticipant(), MediaTrackSource::camera)->sid;
    // Attached after Alice has published and then drained, so the list compared at the end covers
    // Bob's own subscription changes alone.
    RoomEvents bobEvents(*bob);
    bobEvents.take();

    await(bob->setSubscribed(mic, false));
    await(bob->setSubscribed(cam, false));
    // Set while Bob is unsubscribed from the microphone. The value must still be stored, as the
    // check of 0.5 below shows.
    bob->setVolume(mic, 0.5);

    const MediaParticipant seenByBob = bob->remoteParticipants().value(0);
    EXPECT_FALSE(trackOf(seenByBob, MediaTrackSource::microphone)->isSubscribed);
    EXPECT_EQ(trackOf(seenByBob, MediaTrackSource::microphone)->volume, 0.5);
    // The publication stays visible after unsubscribing, but its track pointer is null, so code
    // that shows remote video must test the pointer and not just the presence of a publication.
    EXPECT_FALSE(trackOf(seenByBob, MediaTrackSource::camera)->videoTrack);
    // Carol's view is the control: subscription and volume belong to the receiving room, so she
    // stays subscribed at the initial volume of 1.0.
    const MediaParticipant seenByCarol = carol->remoteParticipants().value(0);
    EXPECT_TRUE(trackOf(seenByCarol, MediaTrackSource::microphone)->isSubscribed);
    EXPECT_EQ(trackOf(seenByCarol, MediaTrackSource::microphone)->volume, 1.0);
    EXPECT_TRUE(trackOf(seenByCarol, MediaTrackSource::camera)->videoTrack);

    await(bob->setSubscribed(mic, true));
    await(bob->setSubscribed(mic, true));

    // Five calls leave one line. Unsubscribing twice and changing the volume record nothing, and
    // the second subscribe finds the track already subscribed.
    EXPECT_EQ(bobEvents.take(), QStringList {QStringLiteral("subscribed alice ") + mic});
    EXPECT_TRUE(trackOf(bob->remoteParticipants().value(0), MediaTrackSource::microphone)->isSubscribed);
}

TEST(LoopbackSubscriptions, OnlyRemoteTracksCanBeSubscribed)
{
    LoopbackCall call;
    auto alice = call.join(kAlice);
    await(alice->setMicrophoneEnabled(true));
    const QString own = alice->localParticipant()->tracks.value(0).sid;

    // A room's own track and an unknown sid are refused with the same message, because the lookup
    // covers remote tracks alone.
    for (const QString &sid : {own, QStringLiteral("TR_999999")}) {
        EXPECT_EQ(awaitError<MediaRoomError>(alice->setSubscribed(sid, false)).message(),
                  QStringLiteral("No remote track ") + sid);
    }
}

TEST_F(LoopbackMedia, CameraFramesPassTheProcessorBeforeAnyoneSeesThem)
{
    await(alice->setCameraEnabled(true, kCapture));
    MediaVideoTrack *own = trackOf(*alice->localParticipant(), MediaTrackSource::camera)->videoTrack;
    // Mirrors left to right. In an image 4 wide, column 0 moves to column 4 - 1 - 0 = 3, which is
    // where the red pixel is looked for below.
    own->setFrameProcessor([](const QImage &frame) { return frame.mirrored(true, false); });
    QImage frame(4, 2, QImage::Format_RGB32);
    // A new QImage has undefined contents, so it is filled before the single marker pixel is set.
    frame.fill(Qt::black);
    frame.setPixel(0, 0, qRgb(255, 0, 0));
    QList<QImage> rendered;
    MediaVideoTrack *remote = trackOf(aliceSeenByBob(), MediaTrackSource::camera)->videoTrack;
    QObject::connect(remote, &MediaVideoTrack::frameRendered,
                     [&rendered](const QImage &image) { rendered.append(image); });
    // The size is unknown until a frame has passed, whatever size the capture asked for.
    EXPECT_FALSE(own->dimensions());

    // Delivery is synchronous: the rendered list is checked on the next line with no await in
    // between.
    own->pushFrame(frame);

    ASSERT_EQ(rendered.size(), 1);
    EXPECT_EQ(rendered[0].pixel(3, 0), qRgb(255, 0, 0));
    EXPECT_EQ(own->dimensions(), QSize(4, 2));
}

TEST_F(LoopbackMedia, AScreenShareIsPublishedWithTheCallersTrackAndUnpublished)
{
    // The publication points at this object instead of a copy, so it must stay alive while
    // published. The test unpublishes it before it goes out of scope.
    MediaVideoTrack share(QStringLiteral("screen-1"), MediaTrackSource::screenShare);

    const MediaVideoPublishOptions options {.dimensions = QSize(1280, 720), .frameRate = 15};
    const MediaTrackPublication published = await(alice->publishVideoTrack(&share, options));

    EXPECT_EQ(published.name, QStringLiteral("screen-1"));
    EXPECT_EQ(published.source, MediaTrackSource::screenShare);
    EXPECT_EQ(published.videoTrack, &share);
    // Publishing also writes the assigned sid into the caller's track.
    EXPECT_EQ(share.sid(), published.sid);
    EXPECT_EQ(trackOf(aliceSeenByBob(), MediaTrackSource::screenShare)->videoTrack, &share);
    EXPECT_EQ(alice->publishOptions(published.sid), options);
    EXPECT_EQ(bob->videoTrack(published.sid), &share);
    EXPECT_EQ(alice->videoTrack(published.sid), &share);
    EXPECT_EQ(bobEvents.take(),
              QStringList({QStringLiteral("published alice ") + published.sid,
                           QStringLiteral("subscribed alice ") + published.sid}));

    // Receivers hear of the picture's size when it is first known and when
    // it changes, not with every frame.
    share.pushFrame(QImage(4, 2, QImage::Format_RGB32));
    // Same size as the frame before, so it adds no sized line. The three frames give two lines,
    // 4x2 and 8x2.
    share.pushFrame(QImage(4, 2, QImage::Format_RGB32));
    share.pushFrame(QImage(8, 2, QImage::Format_RGB32));
    EXPECT_EQ(bobEvents.take(),
              QStringList({QStringLiteral("sized alice %1 4x2").arg(published.sid),
                           QStringLiteral("sized alice %1 8x2").arg(published.sid)}));

    await(alice->unpublishTrack(published.sid));

    // Alice's recorder has not been emptied since SetUp, so it holds the whole life of the share
    // in order. It has no subscribed line, since that is recorded by receivers.
    EXPECT_EQ(aliceEvents.take(),
              QStringList({QStringLiteral("published alice ") + published.sid,
                           QStringLiteral("sized alice %1 4x2").arg(published.sid),
                           QStringLiteral("sized alice %1 8x2").arg(published.sid),
                           QStringLiteral("unpublished alice ") + published.sid}));
    EXPECT_EQ(bobEvents.take(), QStringList {QStringLiteral("unpublished alice ") + published.sid});
    EXPECT_TRUE(aliceSeenByBob().tracks.isEmpty());
    EXPECT_EQ(bob->videoTrack(published.sid), nullptr);
    // The sid is forgotten after the first unpublish, so repeating the call is an error and not a
    // silent success.
    EXPECT_EQ(awaitError<MediaRoomError>(alice->unpublishTrack(published.sid)).message(),
              QStringLiteral("No published track ") + published.sid);
}

TEST(LoopbackData, MessagesReachEveryoneButTheSenderWithTopicFlagAndSender)
{
    LoopbackCall call;
    auto alice = call.join(kAlice);
    auto bob = call.join(kBob);
    auto carol = call.join(kCarol);
    RoomEvents aliceEvents(*alice);
    RoomEvents bobEvents(*bob);
    RoomEvents carolEvents(*carol);
    aliceEvents.take();
    bobEvents.take();
    carolEvents.take();

    await(alice->publishData(R"({"type":"chat"})", QStringLiteral("chat"), true));
    // Covers the empty topic, recorded as "", and the false flag, recorded as lossy.
    await(alice->publishData(R"({"type":"hand"})", QString(), false));
    await(bob->publishData("fp", QStringLiteral("smart-room-audio"), false));

    // Alice sent two of the three messages and sees just the one from Bob. Carol sent none and
    // sees all three in sending order.
    EXPECT_EQ(aliceEvents.take(), QStringList {QStringLiteral(R"(data "smart-room-audio" lossy from bob: fp)")});
    EXPECT_EQ(bobEvents.take(),
              QStringList({QStringLiteral(R"(data "chat" reliable from alice: {"type":"chat"})"),
                           QStringLiteral(R"(data "" lossy from alice: {"type":"hand"})")}));
    EXPECT_EQ(carolEvents.take(),
              QStringList({QStringLiteral(R"(data "chat" reliable from alice: {"type":"chat"})"),
                           QStringLiteral(R"(data "" lossy from alice: {"type":"hand"})"),
                           QStringLiteral(R"(data "smart-room-audio" lossy from bob: fp)")}));
}

TEST(LoopbackData, APuppetsMessagesReachEveryRoomAndAnUnnamedSenderStaysUnnamed)
{
    LoopbackCall call;
    auto alice = call.join(kAlice);
    RoomEvents events(*alice);
    events.take();
    // A puppet is a participant placed in the call through the hub, with no room object of its
    // own. Its messages therefore have to be sent through the hub too.
    call.hub.joinPuppet(LoopbackCall::kRoomId, {.identity = QStringLiteral("dave")});

    call.hub.sendData(LoopbackCall::kRoomId, {"draw", QStringLiteral("drawing"), QStringLiteral("dave"), false});
    // An empty sender is passed on as it is, which leaves nothing between "from " and the colon in
    // the recorded line.
    call.hub.sendData(LoopbackCall::kRoomId, {"who", QStringLiteral("chat"), QString(), true});

    EXPECT_EQ(events.take(),
              QStringList({QStringLiteral("joined dave"), QStringLiteral(R"(data "drawing" lossy from dave: draw)"),
                           QStringLiteral(R"(data "chat" reliable from : who)")}));
}

TEST(LoopbackDevices, EachComputerHasItsOwnDevicesAndChoice)
{
    LoopbackCall call;
    // Declared before the rooms so that it outlives the one that is given its address.
    ListedDeviceSource headsetComputer;
    const QList<DeviceOption> headsets = {{QStringLiteral("usb"), QStringLiteral("USB Headset"), false},
                                          {QStringLiteral("builtin"), QStringLiteral("Built-in"), true}};
    headsetComputer.setAudioInputs(headsets);
    headsetComputer.setAudioOutputs(headsets);
    LoopbackMediaRoom first(&call.hub, &headsetComputer);
    // Without a device source the room falls back to built-in loopback devices, checked below.
    LoopbackMediaRoom second(&call.hub);

    first.setAudioInputDevice(QStringLiteral("usb"));
    first.setAudioOutputDevice(QStringLiteral("builtin"));

    EXPECT_EQ(first.audioInputDevices(), headsets);
    EXPECT_EQ(first.audioOutputDevices(), headsets);
    EXPECT_EQ(first.audioInputDevice(), QStringLiteral("usb"));
    EXPECT_EQ(first.audioOutputDevice(), QStringLiteral("builtin"));
    const DeviceOption builtIn {QStringLiteral("loopback-microphone"), QStringLiteral("Loopback microphone"), true};
    EXPECT_EQ(second.audioInputDevices(), QList<DeviceOption> {builtIn});
    EXPECT_EQ(second.devices()->cameras().size(), 1);
    // With no choice made the getter returns an empty string, not the id of the listed microphone.
    // The choices made in the first room do not show up here.
    EXPECT_EQ(second.audioInputDevice(), QString());
}

// One row describes what is plugged in, what was chosen and the outcome expected on turning the
// device on.
struct DeviceAbsence
{
    const char *name;
    MediaTrackSource source;
    QList<DeviceOption> present; // of the source's kind
    // Empty means that no particular device was chosen.
    QString chosen;
    const char *message; // none: it opens
};

void PrintTo(const DeviceAbsence &c, std::ostream *out)
{
    *out << c.name;
}

class LoopbackDeviceAbsence : public ::testing::TestWithParam<DeviceAbsence>
{
};

TEST_P(LoopbackDeviceAbsence, OpensOnlyADeviceTheComputerHas)
{
    const DeviceAbsence &c = GetParam();
    LoopbackCall call;
    ListedDeviceSource computer;
    // Connected by hand instead of with call.join() so that the room can be given this test's
    // device source.
    auto alice = std::make_unique<LoopbackMediaRoom>(&call.hub, &computer);
    await(alice->connectToRoom(call.address(), LoopbackMediaToken {.identity = kAlice}.encoded()));
    // The choice travels by two routes: a microphone is selected on the room beforehand, while a
    // camera id is part of the capture passed when turning it on. Both lists are filled after
    // connecting, so the room has to see changes made to its source later.
    if (c.source == MediaTrackSource::camera) {
        computer.setCameras(c.present);
    } else {
        computer.setAudioInputs(c.present);
        alice->setAudioInputDevice(c.chosen);
    }
    // Starts a new task when called, so the branches below can await it for success or for its
    // error.
    const auto turnOn = [&] {
        return c.source == MediaTrackSource::camera
            ? alice->setCameraEnabled(true, MediaCameraCapture {c.chosen, QSize(1280, 720), 30})
            : alice->setMicrophoneEnabled(true);
    };

    if (c.message) {
        EXPECT_EQ(awaitError<MediaRoomError>(turnOn()).message(), QString::fromUtf8(c.message));
        EXPECT_FALSE(trackOf(*alice->localParticipant(), c.source));
    } else {
        await(turnOn());
        EXPECT_TRUE(trackOf(*alice->localParticipant(), c.source));
    }
}

const DeviceOption kUsb {QStringLiteral("usb"), QStringLiteral("USB"), false};

// An empty choice opens the microphone as long as one is listed, and fails with the general
// message when the list is empty. A chosen id must be in the list: "gone" against a list holding
// "usb" fails and is quoted in the message, with no fallback to the device that is present.
INSTANTIATE_TEST_SUITE_P(
    Loopback, LoopbackDeviceAbsence,
    ::testing::Values(
        DeviceAbsence {"ChosenMicrophonePresent", MediaTrackSource::microphone, {kUsb}, QStringLiteral("usb"), nullptr},
        DeviceAbsence {"DefaultMicrophone", MediaTrackSource::microphone, {kUsb}, QString(), nullptr},
        DeviceAbsence {"ChosenMicrophoneUnplugged",
                       MediaTrackSource::microphone,
                       {kUsb},
                       QStringLiteral("gone"),
                       R"(The microphone "gone" is not connected)"},
        DeviceAbsence {"NoMicrophoneAtAll", MediaTrackSource::microphone, {}, QString(), "No microphone is connected"},
        DeviceAbsence {"ChosenCameraPresent", MediaTrackSource::camera, {kUsb}, QStringLiteral("usb"), nullptr},
        DeviceAbsence {"ChosenCameraUnplugged",
                       MediaTrackSource::camera,
                       {kUsb},
                       QStringLiteral("gone"),
                       R"(The camera "gone" is not connected)"},
        DeviceAbsence {"NoCameraAtAll", MediaTrackSource::camera, {}, QString(), "No camera is connected"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
