// A received camera drawn by a real bubble, offscreen, as the server hears
// of it through the media server double: the size the bubble draws it at,
// and nothing once no bubble shows it.
#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/livekit/LiveKitMediaRoom.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "ui/kit/QmlScene.h"

#include "support/Await.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"
#include "support/RemoteTracks.h"

#include <QJsonArray>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// One person's side of the call. The members are built from top to bottom and each is handed the
// one before it: the device source wraps the system list, the media opens its devices there and
// the room publishes from the media. Teardown runs the other way round, so the order of the fields
// must stay.
struct Computer
{
    Computer()
    {
        media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
        media.setCameraOpeningBound(kPatientCameraOpening);
    }

    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    LiveKitMediaRoom room {&media, MediaRoomOptions {}};
};

// A bubble as the call window sizes it: half the shorter side of its window.
constexpr auto kBubbleField = R"(
import QtQuick
import Plendix.Bubbles

Rectangle {
    anchors.fill: parent
    color: "#1d1d20"
    ParticipantFace {
        objectName: "face"
        anchors.centerIn: parent
        width: Math.round(Math.min(parent.width, parent.height) / 2)
        height: width
        displayName: "Alice"
        hue: 210
    }
}
)";

// Holds the media server double for one test and the ways to ask it what it knows. The questions
// go to the server rather than to bob's room, so an answer proves that a message arrived, not
// merely that one was meant to be sent.
class ShownSizeAtTheServerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // Both computers get their token for the same room, "office", which is what lets bob receive
    // the camera alice publishes.
    void join(Computer &computer, const QString &identity)
    {
        const QString token
            = server.control("/token", {{"identity", identity}, {"room", "office"}}).value("token").toString();
        await(computer.room.connectToRoom(server.url().toString(), token));
        ASSERT_EQ(computer.room.connectionState(), MediaConnectionState::connected);
    }

    // A participant or track the server has no setting for yields an empty object, whose width and
    // height read as 0. Callers that poll therefore simply go on waiting.
    QJsonObject settingAt(const QString &identity, const QString &sid)
    {
        return server.participantState(identity).value("track_settings").toObject().value(sid).toObject();
    }

    bool isPausedFor(const QString &identity, const QString &sid)
    {
        return server.participantState(identity).value("paused").toArray().contains(sid);
    }

    // Unlike settingAt, which gives the present state, this returns the messages one after
    // another, so a repeated or superfluous one can be seen.
    QList<QJsonObject> trackSettingsFrom(const QString &identity)
    {
        QUrlQuery query;
        query.addQueryItem("identity", identity);
        query.addQueryItem("kind", "track_setting");
        QList<QJsonObject> messages;
        for (const QJsonValue entry : server.query("/received?" + query.toString()).value("received").toArray()) {
            messages << entry.toObject().value("message").toObject().value("track_setting").toObject();
        }
        return messages;
    }

    static void save(QmlScene &scene, const QString &name)
    {
        scene.window().grabWindow().save(QStringLiteral(PLENDIX_SCREENS_DIR "/shown-size-") + name
                                         + QStringLiteral(".png"));
    }

    MediaServerDouble server;
};

} // namespace

// Follows one camera through four stages: drawn small, drawn larger, bubble hidden and window
// hidden. Every stage waits for the server to catch up before the next begins, because the list of
// messages compared at the end depends on the changes arriving separately.
TEST_F(ShownSizeAtTheServerTest, TheServerIsToldTheSizeABubbleDrawsAReceivedCameraAtAndWhenNoneShowsIt)
{
    Computer alice;
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    await(alice.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15}));
    ASSERT_TRUE(
        runUntil([&] { return firstRemoteVideo(bob.room, MediaTrackSource::camera) != nullptr; }, kRoomPatience));
    // A QPointer, since the room owns the remote track and the test merely looks at it; the sid is
    // copied out for the later questions to the server.
    const QPointer<MediaVideoTrack> camera = firstRemoteVideo(bob.room, MediaTrackSource::camera);
    const QString sid = camera->sid();

    QmlScene scene(QString::fromLatin1(kBubbleField), {400, 300}, {QStringLiteral("qrc:/qt/qml")});
    ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
    QQuickItem *face = scene.item(QStringLiteral("face"));
    ASSERT_NE(face, nullptr);
    face->setProperty("videoTrack", QVariant::fromValue<QObject *>(camera.data()));
    face->setProperty("isCameraEnabled", true);
    QQuickItem *video = QmlScene::findItem(face, QStringLiteral("faceVideo"));
    // Waits for a decoded picture, so that the size is measured on a bubble that really draws the
    // camera.
    ASSERT_TRUE(runUntil([&] { return video->property("hasPicture").toBool(); }, kRoomPatience));
    // The size in physical pixels: the item's logical size times the window's pixel ratio,
    // rounded.
    const auto drawnAt = [&] {
        const qreal ratio = scene.window().effectiveDevicePixelRatio();
        return QSize(qRound(video->width() * ratio), qRound(video->height() * ratio));
    };
    const auto toldAtServer = [&](QSize size) {
        return runUntil(
            [&] {
                const QJsonObject setting = settingAt("bob", sid);
                // A switched-off track does not count as told, even if the old width and height
                // are still in its setting.
                return !setting.value("disabled").toBool() && setting.value("width").toInt() == size.width()
                    && setting.value("height").toInt() == size.height();
            },
            kRoomPatience);
    };

    const QSize first = drawnAt();
    // The shorter side of the 400 by 300 window is 300, and half of it is 150. The literal keeps
    // the test from agreeing with a wrong size that bubble and server share.
    ASSERT_EQ(first, QSize(150, 150));
    EXPECT_TRUE(toldAtServer(first)) << "the size the bubble draws the camera at";
    save(scene, "small");

    // The window made larger: the bubble grows with it, and so does the
    // size the server is asked for.
    scene.window().resize(600, 500);
    // 600 by 500 gives 500 / 2 = 250.
    const QSize larger(250, 250);
    ASSERT_TRUE(runUntil([&] { return drawnAt() == larger; }, kRoomPatience)) << "the window's new size";
    EXPECT_TRUE(toldAtServer(larger)) << "the size after the window grew";
    save(scene, "larger");

    // The bubble hidden: the server stops sending the camera to bob.
    face->setVisible(false);
    EXPECT_TRUE(runUntil([&] { return isPausedFor("bob", sid); }, kRoomPatience)) << "a hidden bubble";
    save(scene, "hidden");
    face->setVisible(true);
    EXPECT_TRUE(runUntil([&] { return !isPausedFor("bob", sid); }, kRoomPatience)) << "shown again";
    // Being unpaused is not enough: the size from before the hiding must be in force again.
    EXPECT_TRUE(toldAtServer(larger));

    // The window hidden (as when it is minimised): the same.
    scene.window().hide();
    EXPECT_TRUE(runUntil([&] { return isPausedFor("bob", sid); }, kRoomPatience)) << "a hidden window";
    scene.window().show();
    EXPECT_TRUE(runUntil([&] { return !isPausedFor("bob", sid); }, kRoomPatience)) << "the window shown again";
    save(scene, "shown-again");

    // Each change was sent once: no size the server already had again.
    QList<QJsonObject> told = trackSettingsFrom("bob");
    QStringList sequence;
    for (const QJsonObject &setting : told) {
        sequence
            << (setting.value("disabled").toBool()
                    ? QStringLiteral("off")
                    : QStringLiteral("%1x%2").arg(setting.value("width").toInt()).arg(setting.value("height").toInt()));
    }
    // In order: the first drawing, the grown window, the bubble hidden and shown, the window
    // hidden and shown. An intermediate size during the resize or a repeated one would add an
    // entry and fail here.
    EXPECT_EQ(sequence, QStringList({"150x150", "250x250", "off", "250x250", "off", "250x250"}))
        << sequence.join(u' ').toStdString();
    // Both leave while the server, a member of the fixture, is still running.
    for (Computer *computer : {&alice, &bob}) {
        await(computer->room.disconnectFromRoom());
    }
}
