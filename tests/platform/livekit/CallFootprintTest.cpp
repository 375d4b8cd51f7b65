// What calls take from the computer: whatever a call opened is given back when
// it ends, and nothing it opens reaches past loopback while it talks to a
// server on this computer.
#include "platform/livekit/LiveKitMediaRoom.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "support/Await.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"
#include "support/ProcessFootprint.h"
#include "support/VideoFrames.h"

#include <QElapsedTimer>
#include <QSet>

#include <gtest/gtest.h>

#include <iostream>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

enum class CallKind {
    listening, // hears and sees the other person, sends nothing
    sending, // with camera and microphone on
    rejoined, // sending, and the connection is lost and joined again midway
};

// What a few calls may leave behind for good: a thread or two that GLib's
// pools keep for later, a descriptor or two of caches filled on the way.
constexpr int kSpareThreads = 2;
constexpr int kSpareDescriptors = 4;
// Far less than one call's two connections with their buffers and threads.
constexpr qint64 kSpareHeapBytes = 2 * 1024 * 1024;

// The footprint once it has stood still for a second: a call's threads end a
// moment after it, as its pipelines wind down and GLib's pools let idle
// threads go.
ProcessFootprint settledFootprint()
{
    ProcessFootprint last = ProcessFootprint::now();
    QElapsedTimer still;
    still.start();
    runUntil(
        [&] {
            const ProcessFootprint now = ProcessFootprint::now();
            if (now.threads != last.threads || now.descriptors != last.descriptors) {
                last = now;
                still.restart();
            }
            return still.hasExpired(1000);
        },
        20s);
    return ProcessFootprint::now();
}

std::ostream &operator<<(std::ostream &out, const ProcessFootprint &footprint)
{
    return out << footprint.threads << " threads, " << footprint.descriptors << " descriptors, "
               << footprint.heapBytes / 1024 << " KiB of heap";
}

class CallFootprintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        // Someone in the room already sends a picture and a tone, so every
        // call receives as well as sends.
        ASSERT_FALSE(server
                         .control("/guest",
                                  {{"room", "office"},
                                   {"identity", "guest"},
                                   {"name", "Guest"},
                                   {"audio", "tone"},
                                   {"hand", false},
                                   {"chat", false}})
                         .contains("error"));
        media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
        media.setCameraOpeningBound(kPatientCameraOpening);
    }

    // One whole call, from joining to the room being gone.
    void call(CallKind kind)
    {
        auto room = std::make_unique<LiveKitMediaRoom>(&media);
        room->setTimeouts(patientRoomTimeouts());
        room->setRejoinWaits({0ms, 500ms, 1000ms});
        const QString token = server.control("/token", {{"identity", "alice"}, {"room", "office"}, {"name", "Alice"}})
                                  .value("token")
                                  .toString();
        await(room->connectToRoom(server.url().toString(), token));
        if (kind != CallKind::listening) {
            await(room->local().setMicrophoneEnabled(true));
            await(room->local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15}));
        }
        ASSERT_TRUE(seesGuest(*room));
        if (kind == CallKind::rejoined) {
            server.control("/drop", {{"room", "office"}, {"identity", "alice"}});
            ASSERT_TRUE(
                runUntil([&] { return room->connectionState() == MediaConnectionState::reconnecting; }, kRoomPatience));
            ASSERT_TRUE(
                runUntil([&] { return room->connectionState() == MediaConnectionState::connected; }, kRoomPatience));
            ASSERT_TRUE(seesGuest(*room));
        }
        await(room->disconnectFromRoom());
        room.reset();
    }

    static bool seesGuest(const LiveKitMediaRoom &room)
    {
        return seesVideoFrames(
            [&room]() -> QPointer<MediaVideoTrack> {
                for (const MediaTrackPublication &track : room.remoteParticipants().value(0).tracks) {
                    if (track.source == MediaTrackSource::camera) {
                        return track.videoTrack;
                    }
                }
                return nullptr;
            },
            5, kRoomPatience);
    }

    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    MediaServerDouble server;
};

} // namespace

TEST_F(CallFootprintTest, CallsAfterCallsGiveBackTheirThreadsDescriptorsAndMemory)
{
    // The first calls fill what is filled once: plugins, caches, pools.
    call(CallKind::rejoined);
    call(CallKind::listening);
    ASSERT_FALSE(HasFatalFailure());
    const ProcessFootprint before = settledFootprint();

    for (const CallKind kind : {CallKind::listening, CallKind::sending, CallKind::rejoined, CallKind::sending}) {
        call(kind);
        ASSERT_FALSE(HasFatalFailure()) << "call of kind " << int(kind);
    }

    // What the calls left winding down ends within moments, not never.
    ProcessFootprint after;
    runUntil(
        [&] {
            after = ProcessFootprint::now();
            return after.threads <= before.threads + kSpareThreads
                && after.descriptors <= before.descriptors + kSpareDescriptors
                && after.heapBytes <= before.heapBytes + kSpareHeapBytes;
        },
        20s);
    std::cerr << "before four calls: " << before << "\nafter them: " << after << '\n';
    EXPECT_LE(after.threads, before.threads + kSpareThreads);
    EXPECT_LE(after.descriptors, before.descriptors + kSpareDescriptors);
    EXPECT_LE(after.heapBytes, before.heapBytes + kSpareHeapBytes);
}

TEST_F(CallFootprintTest, ACallToThisComputerOpensNoSocketBeyondLoopback)
{
    // Looked at all through the call, since a socket may live only a moment;
    // on a thread of its own, since reading every socket of a busy machine
    // that often would starve the call's own thread.
    QSet<QString> seen;
    std::mutex seenLock;
    std::jthread look([&](const std::stop_token &stop) {
        while (!stop.stop_requested()) {
            for (const OpenSocket &socket : openInternetSockets()) {
                if (socket.reachesBeyondLoopback() || socket.localPort == 1900 || socket.remotePort == 1900) {
                    const std::lock_guard lock(seenLock);
                    seen.insert(socket.description());
                }
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    call(CallKind::rejoined);
    look.request_stop();
    look.join();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(seen.isEmpty()) << QStringList(seen.cbegin(), seen.cend()).join(u'\n').toStdString();
}
