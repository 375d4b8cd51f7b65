// Our camera as a simulcast publisher, through the double: it goes out in
// three layers, a viewer is sent the one its view needs and sees each change
// of layer whole, and a layer nobody receives is not encoded.
#include "platform/livekit/LiveKitMediaRoom.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "support/Await.h"
#include "support/ColourBars.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"
#include "support/RemoteTracks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct Person
{
    explicit Person(MediaRoomOptions options = {})
        : room(&media, std::move(options))
    {
        media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
        room.setTimeouts(patientRoomTimeouts());
    }

    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    LiveKitMediaRoom room;
};

// A 640×360 camera showing the colour bars, 15 frames a second.
class BarsCamera
{
public:
    BarsCamera()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            track.pushFrame(colourBars({640, 360}, m_frameNumber++));
        });
        m_timer.start(66ms);
    }

    MediaVideoTrack track {QStringLiteral("camera"), MediaTrackSource::camera};

private:
    QTimer m_timer;
    int m_frameNumber = 0;
};

class SimulcastSendingTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    void join(Person &person, const QString &identity)
    {
        const QString token
            = server.control("/token", {{"identity", identity}, {"room", "office"}}).value("token").toString();
        await(person.room.connectToRoom(server.url().toString(), token));
        ASSERT_EQ(person.room.connectionState(), MediaConnectionState::connected);
    }

    QString publish(Person &person, BarsCamera &camera)
    {
        return await(person.room.local().publishVideoTrack(
                         &camera.track, MediaVideoPublishOptions {.dimensions = {640, 360}, .frameRate = 15}))
            .sid;
    }

    // The layers of a track as its publisher listed them to the double.
    QJsonArray listedLayers(const QString &identity, const QString &sid)
    {
        for (const QJsonValue &track : server.participantState(identity).value("tracks").toArray()) {
            if (track.toObject().value("sid").toString() == sid) {
                return track.toObject().value("layers").toArray();
            }
        }
        return {};
    }

    // The bitrate at which the double receives each layer of a track now.
    int arrivingBitrate(const QString &identity, const QString &sid, const char *quality)
    {
        return server.participantState(identity)
            .value("layer_bitrates")
            .toObject()
            .value(sid)
            .toObject()
            .value(quality)
            .toInt();
    }

    // The layer the double sends a subscriber of a track.
    QString sentLayer(const QString &identity, const QString &sid)
    {
        return server.participantState(identity)
            .value("layers")
            .toObject()
            .value(sid)
            .toObject()
            .value("sending")
            .toString();
    }

    QString explain(const QString &identity)
    {
        return QString::fromUtf8(QJsonDocument(server.participantState(identity)).toJson(QJsonDocument::Compact));
    }

    MediaServerDouble server;
};

// How our own room sends a layer of one of its videos.
std::optional<VideoSenderSettings::Layer> ownLayer(const LiveKitMediaRoom &room, const QString &sid, const QString &rid)
{
    const std::optional<LiveKitMediaRoom::VideoSending> sending = room.videoSending(sid);
    for (const VideoSenderSettings::Layer &layer :
         sending && sending->sender ? sending->sender->layers : QList<VideoSenderSettings::Layer> {}) {
        if (layer.rid == rid) {
            return layer;
        }
    }
    return std::nullopt;
}

} // namespace

// The camera is listed and arrives in three layers, a quarter, half and the
// full size; a view shown small, large and in between is sent the layer of
// its size, and every frame it shows through the changes is whole.
TEST_F(SimulcastSendingTest, AViewerIsSentEachOfOurLayersAsItsViewAsks)
{
    Person alice;
    join(alice, "alice");
    BarsCamera camera;
    const QString sid = publish(alice, camera);
    // Listed once the server has the track's packets.
    ASSERT_TRUE(runUntil([&] { return !listedLayers("alice", sid).isEmpty(); }, kRoomPatience));
    const QJsonArray layers = listedLayers("alice", sid);
    ASSERT_EQ(layers.size(), 3) << explain("alice").toStdString();
    const QStringList wanted = {"q 160×90", "h 320×180", "f 640×360"};
    for (qsizetype i = 0; i < layers.size(); ++i) {
        const QJsonObject layer = layers[i].toObject();
        EXPECT_EQ(QStringLiteral("%1 %2×%3")
                      .arg(layer.value("rid").toString())
                      .arg(layer.value("width").toInt())
                      .arg(layer.value("height").toInt()),
                  wanted[i]);
        EXPECT_GT(layer.value("bitrate").toInt(), 0);
    }

    Person bob;
    join(bob, "bob");
    ASSERT_TRUE(runUntil([&] { return firstRemoteVideo(bob.room, MediaTrackSource::camera); }, kRoomPatience));
    const QPointer<MediaVideoTrack> seen = firstRemoteVideo(bob.room, MediaTrackSource::camera);
    ShownFrames frames;
    QObject::connect(seen, &MediaVideoTrack::frameRendered, [&frames](const QImage &frame) { frames.take(frame); });
    ASSERT_TRUE(runUntil(
        [&] {
            return arrivingBitrate("alice", sid, "LOW") > 0 && arrivingBitrate("alice", sid, "MEDIUM") > 0
                && arrivingBitrate("alice", sid, "HIGH") > 0;
        },
        kRoomPatience))
        << explain("alice").toStdString();

    const QObject view;
    struct Step
    {
        QSize shown;
        const char *quality;
        QString size;
    };
    const Step steps[] = {
        {{160, 90}, "LOW", "160×90"},
        {{640, 360}, "HIGH", "640×360"},
        {{320, 180}, "MEDIUM", "320×180"},
        {{120, 68}, "LOW", "160×90"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.quality);
        seen->setShownSize(&view, step.shown);
        ASSERT_TRUE(runUntil([&] { return sentLayer("bob", sid) == step.quality; }, kRoomPatience))
            << explain("bob").toStdString();
        const int sizedBefore = frames.bySize.value(step.size);
        ASSERT_TRUE(runUntil([&] { return frames.bySize.value(step.size) >= sizedBefore + 20; }, kRoomPatience))
            << "shown " << frames.total << " frames: "
            << QJsonDocument(QJsonObject::fromVariantHash([&] {
                   QVariantHash sizes;
                   for (auto it = frames.bySize.cbegin(); it != frames.bySize.cend(); ++it) {
                       sizes.insert(it.key(), it.value());
                   }
                   return sizes;
               }()))
                   .toJson(QJsonDocument::Compact)
                   .toStdString();
    }
    EXPECT_EQ(frames.broken, 0) << "of " << frames.total << " frames";
}

// Shown small, the camera's full layer is received by nobody: the server
// says so, and it is no longer encoded or sent while the lower layers go
// on; shown large again, it comes back.
TEST_F(SimulcastSendingTest, AFullLayerNobodyReceivesIsNotEncoded)
{
    Person alice;
    join(alice, "alice");
    BarsCamera camera;
    const QString sid = publish(alice, camera);
    Person bob;
    join(bob, "bob");
    ASSERT_TRUE(runUntil([&] { return firstRemoteVideo(bob.room, MediaTrackSource::camera); }, kRoomPatience));
    const QPointer<MediaVideoTrack> seen = firstRemoteVideo(bob.room, MediaTrackSource::camera);
    ASSERT_TRUE(runUntil([&] { return arrivingBitrate("alice", sid, "HIGH") > 0; }, kRoomPatience))
        << explain("alice").toStdString();

    const QObject view;
    seen->setShownSize(&view, {160, 90});
    ASSERT_TRUE(runUntil([&] { return sentLayer("bob", sid) == "LOW"; }, kRoomPatience))
        << explain("bob").toStdString();
    const auto isEncoded = [&](const char *rid) {
        return ownLayer(alice.room, sid, rid).value_or(VideoSenderSettings::Layer {}).isEncoded;
    };
    ASSERT_TRUE(ownLayer(alice.room, sid, "f"));
    ASSERT_TRUE(runUntil([&] { return !isEncoded("f"); }, kRoomPatience));
    EXPECT_FALSE(isEncoded("h")) << "nobody receives the half size either";
    EXPECT_TRUE(isEncoded("q"));
    // Nothing of it reaches the server any more, while the low layer does.
    EXPECT_TRUE(runUntil([&] { return arrivingBitrate("alice", sid, "HIGH") == 0; }, kRoomPatience))
        << explain("alice").toStdString();
    EXPECT_GT(arrivingBitrate("alice", sid, "LOW"), 0);

    // Shown large, it comes back, opening on a key frame: every frame of it
    // is whole.
    ShownFrames frames;
    QObject::connect(seen, &MediaVideoTrack::frameRendered, [&frames](const QImage &frame) { frames.take(frame); });
    seen->setShownSize(&view, {640, 360});
    ASSERT_TRUE(runUntil([&] { return sentLayer("bob", sid) == "HIGH"; }, kRoomPatience))
        << explain("bob").toStdString();
    EXPECT_TRUE(isEncoded("f"));
    ASSERT_TRUE(runUntil([&] { return frames.bySize.value("640×360") >= 20; }, kRoomPatience));
    EXPECT_EQ(frames.broken, 0) << "of " << frames.total << " frames";
    EXPECT_TRUE(runUntil([&] { return arrivingBitrate("alice", sid, "HIGH") > 0; }, kRoomPatience))
        << explain("alice").toStdString();
}

// A camera whose track is added while the answer to the offer of the
// microphone is still out is not in that answer at all: it goes out in its
// layers on the next offer, not in one layer as if the server had refused
// them, and a viewer who shows it small is sent its small layer.
TEST_F(SimulcastSendingTest, ACameraAddedWhileAnAnswerIsOutStillGoesOutInLayers)
{
    Person alice;
    join(alice, "alice");
    server.control("/config", {{"publisher_answer_delay_ms", 1000}});
    await(alice.room.local().setMicrophoneEnabled(true));
    BarsCamera camera;
    const QString sid = publish(alice, camera);

    Person bob;
    join(bob, "bob");
    ASSERT_TRUE(runUntil([&] { return firstRemoteVideo(bob.room, MediaTrackSource::camera); }, kRoomPatience));
    const QObject view;
    firstRemoteVideo(bob.room, MediaTrackSource::camera)->setShownSize(&view, {160, 90});
    EXPECT_TRUE(runUntil([&] { return arrivingBitrate("alice", sid, "LOW") > 0; }, kRoomPatience))
        << explain("alice").toStdString();
    EXPECT_TRUE(runUntil([&] { return sentLayer("bob", sid) == "LOW"; }, kRoomPatience))
        << explain("bob").toStdString();
}
