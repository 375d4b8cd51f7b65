// A simulcast publisher as our room receives it through the double: the
// double's guest sends its camera in three layers (320×180, 640×360 and
// 1280×720, colour bars over a moving zone plate, key frames on the same
// frames), as LiveKit's clients do, and the server sends each receiver one.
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
#include "support/SignallingRelay.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

struct Viewer
{
    Viewer()
        : room(&media)
    {
        media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
        room.setTimeouts(patientRoomTimeouts());
    }

    QPointer<MediaVideoTrack> remoteCamera() const { return firstRemoteVideo(room, MediaTrackSource::camera); }

    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    LiveKitMediaRoom room;
};

// The layer whose published bitrate a bitrate is nearest to, by ratio; ""
// for none. A busy machine slows the guest's layers alike, so the layer a
// viewer is sent is told by its rate among them rather than by a floor.
QString nearestLayer(const QJsonObject &published, int bitrate)
{
    QString nearest;
    double nearestDistance = 0;
    for (auto layer = published.begin(); layer != published.end(); ++layer) {
        const double rate = layer.value().toDouble();
        if (bitrate <= 0 || rate <= 0) {
            continue;
        }
        const double distance = std::abs(std::log(double(bitrate) / rate));
        if (nearest.isEmpty() || distance < nearestDistance) {
            nearest = layer.key();
            nearestDistance = distance;
        }
    }
    return nearest;
}

class SimulcastReceivingTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    void seatTheGuest()
    {
        const QJsonObject guest = server.control(
            "/guest", {{"room", "office"}, {"identity", "robin"}, {"simulcast", true}, {"audio", "tone"}});
        ASSERT_EQ(guest.value("identity").toString(), "robin");
    }

    void join(Viewer &viewer, const QString &identity, const QUrl &url)
    {
        const QString token
            = server.control("/token", {{"identity", identity}, {"room", "office"}}).value("token").toString();
        await(viewer.room.connectToRoom(url.toString(), token));
        ASSERT_EQ(viewer.room.connectionState(), MediaConnectionState::connected);
    }

    // What the double says of the layers it sends a subscriber of a track.
    QJsonObject layers(const QString &identity, const QString &sid)
    {
        return server.participantState(identity).value("layers").toObject().value(sid).toObject();
    }

    // The bitrate at which the guest publishes each layer of a track, as the
    // double measures it on arrival.
    QJsonObject publishedBitrates(const QString &sid)
    {
        return server.participantState("robin").value("layer_bitrates").toObject().value(sid).toObject();
    }

    QString explain(const QString &identity)
    {
        return QString::fromUtf8(QJsonDocument(server.participantState(identity)).toJson(QJsonDocument::Compact));
    }

    MediaServerDouble server;
};

} // namespace

// The views show the guest small, large, hidden and small again: the room
// asks for the size it shows and is sent the layer of that size, at that
// layer's bitrate. Each change of layer comes on a key frame of the new
// layer, so every frame shown is whole, and frames go on arriving through
// every change as the double forwards them.
TEST_F(SimulcastReceivingTest, AViewIsSentTheLayerOfTheSizeItShows)
{
    seatTheGuest();
    Viewer bob;
    join(bob, "bob", server.url());
    ASSERT_TRUE(runUntil([&] { return bob.remoteCamera(); }, kRoomPatience));
    const QPointer<MediaVideoTrack> camera = bob.remoteCamera();
    const QString sid = camera->sid();
    ShownFrames frames;
    QObject::connect(camera, &MediaVideoTrack::frameRendered, [&frames](const QImage &frame) { frames.take(frame); });
    const auto forwarded
        = [&] { return server.participantState("bob").value("forwarded").toObject().value(sid).toInt(); };

    const QObject view;
    struct Step
    {
        QSize shown;
        const char *quality;
        QString size;
        int mostBitrate;
    };
    const Step steps[] = {
        {{160, 90}, "LOW", "320×180", 300'000},
        {{1280, 720}, "HIGH", "1280×720", 3'000'000},
        {{640, 360}, "MEDIUM", "640×360", 900'000},
        {{200, 112}, "LOW", "320×180", 300'000},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.quality);
        camera->setShownSize(&view, step.shown);
        ASSERT_TRUE(
            runUntil([&] { return layers("bob", sid).value("sending").toString() == step.quality; }, kRoomPatience))
            << explain("bob").toStdString();
        // The frames forwarded from now on are of the new layer; each of
        // them is shown, but for the last few still on their way.
        const int shownBefore = frames.total;
        const int sizedBefore = frames.bySize.value(step.size);
        const int forwardedBefore = forwarded();
        ASSERT_TRUE(runUntil([&] { return forwarded() >= forwardedBefore + 45; }, kRoomPatience));
        ASSERT_TRUE(runUntil([&] { return frames.total >= shownBefore + 40; }, kRoomPatience))
            << "shown " << frames.total - shownBefore << " of the " << forwarded() - forwardedBefore
            << " frames forwarded";
        EXPECT_GE(frames.bySize.value(step.size) - sizedBefore, 30);
        const int bitrate = layers("bob", sid).value("bitrate").toInt();
        const QJsonObject published = publishedBitrates(sid);
        EXPECT_EQ(nearestLayer(published, bitrate).toStdString(), step.quality)
            << "sent at " << bitrate << " bit/s; the guest sends its layers at "
            << QJsonDocument(published).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_LE(bitrate, step.mostBitrate);
    }
    EXPECT_EQ(frames.broken, 0) << "of " << frames.total << " frames";

    // Hidden: the server sends none of it; shown again, it comes back small.
    camera->setShownSize(&view, {});
    ASSERT_TRUE(runUntil([&] { return server.participantState("bob").value("paused").toArray().contains(sid); },
                         kRoomPatience));
    EXPECT_EQ(layers("bob", sid).value("sending").toString(), "");
    camera->setShownSize(&view, {160, 90});
    const int shownBefore = frames.total;
    ASSERT_TRUE(runUntil([&] { return frames.total >= shownBefore + 15; }, kRoomPatience));
    EXPECT_EQ(layers("bob", sid).value("sending").toString(), "LOW");
    EXPECT_EQ(frames.broken, 0);
}

// Behind a path capped at 300 kbit/s (tests/mediaserver/impaired-network,
// ctest livekit_simulcast_capped) a large view of the guest is sent its low
// layer, as the room's transport-wide feedback tells the server, and keeps
// a whole picture.
TEST_F(SimulcastReceivingTest, AViewerBehindANarrowPathIsSentTheLowLayerAndKeepsAPicture)
{
    const QString clientAddress = qEnvironmentVariable("PLENDIX_MEDIA_CLIENT_ADDRESS");
    if (clientAddress.isEmpty()) {
        GTEST_SKIP() << "runs across tests/mediaserver/impaired-network --rate 300kbit";
    }
    seatTheGuest();
    SignallingRelay relay(server.url());
    Viewer bob;
    bob.room.pinMediaTo(clientAddress);
    join(bob, "bob", relay.url());
    ASSERT_TRUE(runUntil([&] { return bob.remoteCamera(); }, kRoomPatience));
    const QPointer<MediaVideoTrack> camera = bob.remoteCamera();
    const QString sid = camera->sid();
    ShownFrames frames;
    QObject::connect(camera, &MediaVideoTrack::frameRendered, [&frames](const QImage &frame) { frames.take(frame); });
    const QObject view;
    camera->setShownSize(&view, {1280, 720});

    ASSERT_TRUE(runUntil([&] { return layers("bob", sid).value("sending").toString() == "LOW"; }, 60s))
        << explain("bob").toStdString();
    const int estimate = server.participantState("bob").value("downlink_estimate").toInt();
    EXPECT_LT(estimate, 1'000'000) << "the feedback showed no narrow path";
    const int shownBefore = frames.total;
    const int brokenBefore = frames.broken;
    const int lowBefore = frames.bySize.value("320×180");
    ASSERT_TRUE(runUntil([&] { return frames.total >= shownBefore + 60; }, 60s))
        << "the picture stopped: " << explain("bob").toStdString();
    EXPECT_GE(frames.bySize.value("320×180") - lowBefore, 45);
    EXPECT_LE(frames.broken - brokenBefore, 3) << "of " << frames.total - shownBefore << " frames";
}

namespace {

// How far apart, in milliseconds, the newest of a subscriber's feedback
// messages reached the double, leaving out those that came in one report
// with the message before.
QList<int> feedbackGaps(MediaServerDouble &server, const QString &identity, qsizetype newest)
{
    constexpr int kSameReport = 5;
    const QJsonArray all = server.participantState(identity).value("feedback_gaps_ms").toArray();
    QList<int> gaps;
    for (qsizetype i = std::max<qsizetype>(0, all.size() - newest); i < all.size(); ++i) {
        if (all[i].toInt() >= kSameReport) {
            gaps.append(all[i].toInt());
        }
    }
    std::sort(gaps.begin(), gaps.end());
    return gaps;
}

} // namespace

// What arrives is told of to the server every few tens of milliseconds, as
// a browser tells it, so that the server's congestion control sees a
// narrowed path in time; not once per regular report, about 0.3 s apart on
// a call like this one.
TEST_F(SimulcastReceivingTest, ArrivalsAreToldOfToTheServerWithinATenthOfASecondOrSo)
{
    seatTheGuest();
    Viewer bob;
    join(bob, "bob", server.url());
    ASSERT_TRUE(runUntil([&] { return bob.remoteCamera(); }, kRoomPatience));
    const QObject view;
    bob.remoteCamera()->setShownSize(&view, {320, 180});
    // The first reports of a call go out early, whatever the interval.
    runUntil([] { return false; }, 3s);
    constexpr qsizetype kGaps = 40;
    ASSERT_TRUE(
        runUntil([&] { return server.participantState("bob").value("feedback_gaps_ms").toArray().size() >= kGaps; },
                 kRoomPatience))
        << explain("bob").toStdString();

    const QList<int> gaps = feedbackGaps(server, "bob", kGaps);
    ASSERT_FALSE(gaps.isEmpty());
    EXPECT_LE(gaps[gaps.size() / 2], 150) << "median of " << gaps.size() << " gaps, in ms";
}

// A call of voices alone: no packet bob receives ends a video frame, which
// is what GStreamer otherwise sends its transport-wide feedback on, and a
// voice's packets mostly carry no marker. Its arrivals are told of as often,
// so that a server that paused every video for a narrowed path still sees
// the voice get through; they were told of with the regular reports alone,
// seconds apart.
TEST_F(SimulcastReceivingTest, ArrivalsOfTheVoiceAloneAreToldOfAsOften)
{
    Viewer alice;
    join(alice, "alice", server.url());
    await(alice.room.local().setMicrophoneEnabled(true));
    Viewer bob;
    join(bob, "bob", server.url());
    const auto forwarded = [&] {
        const QJsonObject byTrack = server.participantState("bob").value("forwarded").toObject();
        return byTrack.isEmpty() ? 0 : byTrack.begin().value().toInt();
    };
    ASSERT_TRUE(runUntil([&] { return forwarded() > 100; }, kRoomPatience)) << explain("bob").toStdString();
    const qsizetype gapsBefore = server.participantState("bob").value("feedback_gaps_ms").toArray().size();
    constexpr qsizetype kGaps = 20;
    ASSERT_TRUE(runUntil(
        [&] { return server.participantState("bob").value("feedback_gaps_ms").toArray().size() >= gapsBefore + kGaps; },
        30s))
        << explain("bob").toStdString();

    const QList<int> gaps = feedbackGaps(server, "bob", kGaps);
    ASSERT_FALSE(gaps.isEmpty());
    EXPECT_LE(gaps[gaps.size() / 2], 150) << "median of " << gaps.size() << " gaps, in ms";
}
