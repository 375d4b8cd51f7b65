#include "platform/livekit/LiveKitMediaRoom.h"

#include "platform/devices/ListedDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "support/Await.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"
#include "support/VideoFrames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstring>

using namespace std::chrono_literals;

namespace {

// One computer in the call: test devices, its local media and its room, with
// what the room reported.
struct Computer
{
    ListedDeviceSource system;
    TestDeviceSource devices {system, TestDeviceSource::Offer::always};
    LocalMedia media {devices};
    LiveKitMediaRoom room;
    QStringList events;
    QList<MediaDataMessage> messages;
    QList<std::optional<MediaDisconnectCause>> disconnections;

    explicit Computer(const MediaRoomOptions &options = {})
        : room(&media, options)
    {
        media.setAudioInputDevice(TestDeviceSource::kMicrophoneId);
        media.setAudioOutputDevice(TestDeviceSource::kSpeakerId);
        media.setCameraOpeningBound(kPatientCameraOpening);
        room.setRejoinWaits({0ms, 500ms, 1000ms});
        room.setTimeouts(patientRoomTimeouts());
        const auto record = [this](const QString &event) { events << event; };
        QObject::connect(&room, &MediaRoom::connectionStateChanged,
                         [record](MediaConnectionState state) { record(QStringLiteral("state %1").arg(int(state))); });
        QObject::connect(&room, &MediaRoom::disconnected,
                         [this](std::optional<MediaDisconnectCause> cause) { disconnections << cause; });
        QObject::connect(&room, &MediaRoom::participantConnected,
                         [record](const QString &identity) { record("joined " + identity); });
        QObject::connect(&room, &MediaRoom::participantDisconnected,
                         [record](const QString &identity) { record("left " + identity); });
        QObject::connect(&room, &MediaRoom::trackSubscribed,
                         [record](const QString &identity, const QString &) { record("subscribed " + identity); });
        QObject::connect(&room, &MediaRoom::trackMutedChanged,
                         [record](const QString &identity, const QString &, bool muted) {
                             record(QStringLiteral("muted %1 %2").arg(identity).arg(muted));
                         });
        QObject::connect(&room, &MediaRoom::roomMetadataChanged,
                         [record](const QString &metadata) { record("room " + metadata); });
        QObject::connect(&room, &MediaRoom::participantMetadataChanged,
                         [record](const QString &identity) { record("metadata " + identity); });
        QObject::connect(&room, &MediaRoom::activeSpeakersChanged,
                         [record](const QStringList &speakers) { record("speakers " + speakers.join(u',')); });
        QObject::connect(&room, &MediaRoom::connectionQualityChanged,
                         [record](const QString &identity, MediaConnectionQuality quality) {
                             record(QStringLiteral("quality %1 %2").arg(identity).arg(int(quality)));
                         });
        QObject::connect(&room, &MediaRoom::trackDimensionsChanged,
                         [record](const QString &identity, const QString &, QSize size) {
                             record(QStringLiteral("size %1 %2x%3").arg(identity).arg(size.width()).arg(size.height()));
                         });
        QObject::connect(&room, &MediaRoom::dataReceived,
                         [this](const MediaDataMessage &message) { messages << message; });
    }

    bool saw(const QString &event) const { return events.contains(event); }

    std::optional<MediaTrackPublication> remoteTrack(MediaTrackSource source) const
    {
        for (const MediaParticipant &participant : room.remoteParticipants()) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (track.source == source) {
                    return track;
                }
            }
        }
        return std::nullopt;
    }

    // Whether count frames of the other computer's video from this source
    // arrive.
    bool seesFrames(MediaTrackSource source, int count) const
    {
        return seesVideoFrames([&] { return remoteTrack(source).value_or(MediaTrackPublication {}).videoTrack; }, count,
                               kRoomPatience);
    }
};

// A screen that keeps changing, as a captured one does: a square that moves
// on every frame.
class MovingScreen
{
public:
    MovingScreen()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QImage frame(640, 360, QImage::Format_RGB32);
            frame.fill(Qt::darkBlue);
            QPainter(&frame).fillRect((m_frameNumber++ * 16) % 560, 100, 80, 80, Qt::yellow);
            track.pushFrame(frame);
        });
        m_timer.start(66ms);
    }

    MediaVideoTrack track {QStringLiteral("screen"), MediaTrackSource::screenShare};

private:
    QTimer m_timer;
    int m_frameNumber = 0;
};

// Qt as a translation has it say why it refused a socket's upgrade: with
// other words around the status and its reason phrase, in that translation's
// order. Installed for its life.
class RefusalWording : public QTranslator
{
public:
    explicit RefusalWording(QString wording)
        : m_wording(std::move(wording))
    {
        QCoreApplication::installTranslator(this);
    }

    ~RefusalWording() override { QCoreApplication::removeTranslator(this); }

    bool isEmpty() const override { return false; }

    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        return std::strstr(sourceText, "Unhandled http status code") ? m_wording : QString();
    }

private:
    QString m_wording;
};

class LiveKitRoomTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    void join(Computer &computer, const QString &identity)
    {
        await(computer.room.connectToRoom(server.url().toString(), token(identity)));
        ASSERT_EQ(computer.room.connectionState(), MediaConnectionState::connected);
    }

    // Alice and bob in the office, each seeing the other's small camera.
    void joinSeeingEachOther(Computer &alice, Computer &bob)
    {
        join(alice, "alice");
        join(bob, "bob");
        ASSERT_TRUE(runUntil([&] { return alice.saw("joined bob"); }, kRoomPatience));
        const MediaCameraCapture small {.dimensions = {320, 180}, .frameRate = 15};
        await(alice.room.local().setCameraEnabled(true, small));
        await(bob.room.local().setCameraEnabled(true, small));
        ASSERT_TRUE(alice.seesFrames(MediaTrackSource::camera, 5));
        ASSERT_TRUE(bob.seesFrames(MediaTrackSource::camera, 5));
    }

    QString token(const QString &identity)
    {
        return server.control("/token", {{"identity", identity}, {"room", "office"}, {"name", identity}})
            .value("token")
            .toString();
    }

    MediaServerDouble server;
};

} // namespace

TEST_F(LiveKitRoomTest, TwoComputersHearSeeAndMessageEachOther)
{
    Computer alice;
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    ASSERT_TRUE(runUntil([&] { return alice.saw("joined bob"); }, kRoomPatience));
    EXPECT_EQ(bob.room.remoteParticipants().value(0).identity, "alice");
    EXPECT_EQ(bob.room.localParticipant()->identity, "bob");

    await(alice.room.local().setMicrophoneEnabled(true));
    await(alice.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {640, 360}, .frameRate = 30}));
    ASSERT_TRUE(alice.room.localParticipant()->isMicrophoneEnabled());
    ASSERT_TRUE(alice.room.localParticipant()->isCameraEnabled());

    // The tone arrives at bob's speakers, the test pattern as frames.
    ASSERT_TRUE(runUntil(
        [&] { return bob.remoteTrack(MediaTrackSource::camera).value_or(MediaTrackPublication {}).videoTrack; },
        kRoomPatience));
    const QPointer<MediaVideoTrack> picture = bob.remoteTrack(MediaTrackSource::camera)->videoTrack;
    int frames = 0;
    QObject::connect(picture, &MediaVideoTrack::frameRendered, [&frames] { ++frames; });
    const QString microphone = bob.remoteTrack(MediaTrackSource::microphone).value_or(MediaTrackPublication {}).sid;
    ASSERT_TRUE(runUntil([&] { return frames >= 10 && bob.media.playoutLevel(microphone) > 0.01; }, kRoomPatience))
        << frames << " frames, level " << bob.media.playoutLevel(microphone);
    // The camera's layers each begin on a key frame of their own, so the
    // first frames may be of a smaller layer than the one asked for.
    EXPECT_TRUE(runUntil([&] { return bob.saw("size alice 640x360"); }, kRoomPatience))
        << bob.events.join(u'\n').toStdString();
    EXPECT_EQ(bob.room.videoTrack(picture->sid()), picture);

    await(alice.room.local().publishData("{\"text\":\"hi\"}", "chat", true));
    await(bob.room.local().publishData("hand", {}, false));
    ASSERT_TRUE(runUntil([&] { return !bob.messages.isEmpty() && !alice.messages.isEmpty(); }, kRoomPatience));
    EXPECT_EQ(bob.messages.first(), (MediaDataMessage {"{\"text\":\"hi\"}", "chat", "alice", true}));
    EXPECT_EQ(alice.messages.first(), (MediaDataMessage {"hand", {}, "bob", false}));
    EXPECT_THROW(await(alice.room.local().publishData(QByteArray(70'000, 'x'), "chat", true)), MediaRoomError);

    // Muting reaches the other side; a volume of zero silences the track.
    await(alice.room.local().setMicrophoneEnabled(false));
    ASSERT_TRUE(runUntil([&] { return bob.saw("muted alice 1"); }, kRoomPatience));
    EXPECT_FALSE(bob.room.remoteParticipants().value(0).isMicrophoneEnabled());

    await(bob.room.disconnectFromRoom());
    EXPECT_EQ(bob.room.connectionState(), MediaConnectionState::disconnected);
    ASSERT_TRUE(runUntil([&] { return alice.saw("left bob"); }, kRoomPatience));
    ASSERT_TRUE(runUntil([&] { return !bob.disconnections.isEmpty(); }, kRoomPatience));
    EXPECT_EQ(bob.disconnections, (QList<std::optional<MediaDisconnectCause>> {std::nullopt}));
    EXPECT_TRUE(bob.room.remoteParticipants().isEmpty());
}

// A share beside a camera: two video tracks from one computer, each reaching
// the other computer as frames.
TEST_F(LiveKitRoomTest, AScreenShareBesideTheCameraReachesTheOtherComputer)
{
    Computer alice;
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    ASSERT_TRUE(runUntil([&] { return alice.saw("joined bob"); }, kRoomPatience));
    await(alice.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15}));
    ASSERT_TRUE(bob.seesFrames(MediaTrackSource::camera, 5));

    MovingScreen screen;
    const MediaTrackPublication share
        = await(alice.room.local().publishVideoTrack(&screen.track, MediaVideoPublishOptions {.frameRate = 15}));
    ASSERT_FALSE(share.sid.isEmpty());
    EXPECT_TRUE(bob.seesFrames(MediaTrackSource::screenShare, 10)) << bob.events.join(u'\n').toStdString();
    EXPECT_TRUE(bob.seesFrames(MediaTrackSource::camera, 5)) << "the camera goes on beside the share";

    // A share stopped and started again comes on the m-line the first one
    // left.
    await(alice.room.local().unpublishTrack(share.sid));
    ASSERT_TRUE(runUntil([&] { return !bob.remoteTrack(MediaTrackSource::screenShare); }, kRoomPatience));
    const MediaTrackPublication again
        = await(alice.room.local().publishVideoTrack(&screen.track, MediaVideoPublishOptions {.frameRate = 15}));
    ASSERT_NE(again.sid, share.sid);
    EXPECT_TRUE(bob.seesFrames(MediaTrackSource::screenShare, 10)) << "the share started again";
}

// A camera and a microphone that stop during the call, as unplugged ones do:
// the room turns each off for everyone and says why; turned on again, each
// opens again.
TEST_F(LiveKitRoomTest, DevicesThatStopMidCallAreReportedAndGoOffForEveryone)
{
    Computer alice;
    Computer bob;
    QList<std::pair<MediaTrackSource, QString>> failures;
    QObject::connect(&alice.room, &MediaRoom::localDeviceFailed,
                     [&failures](MediaTrackSource source, const QString &reason) {
                         failures.append({source, reason});
                     });
    join(alice, "alice");
    join(bob, "bob");
    ASSERT_TRUE(runUntil([&] { return alice.saw("joined bob"); }, kRoomPatience));
    // A few seconds of sound and picture, then nothing more.
    alice.media.replaceSourceForTests(TestDeviceSource::kMicrophoneId,
                                      QStringLiteral("audiotestsrc is-live=true num-buffers=150"));
    alice.media.replaceSourceForTests(TestDeviceSource::kCameraId,
                                      QStringLiteral("videotestsrc is-live=true num-buffers=90"));
    const MediaCameraCapture small {.dimensions = {320, 180}, .frameRate = 15};
    await(alice.room.local().setMicrophoneEnabled(true));
    await(alice.room.local().setCameraEnabled(true, small));
    const auto bobSeesAlice = [&bob](bool microphone, bool camera) {
        const MediaParticipant alice = bob.room.remoteParticipants().value(0);
        return alice.isMicrophoneEnabled() == microphone && alice.isCameraEnabled() == camera;
    };
    ASSERT_TRUE(runUntil([&] { return failures.size() == 2; }, kRoomPatience)) << failures.size() << " failures";
    for (const auto &[source, reason] : failures) {
        EXPECT_TRUE(reason.contains("stopped delivering")) << reason.toStdString();
    }
    EXPECT_EQ(QSet<MediaTrackSource>({failures.first().first, failures.last().first}),
              QSet<MediaTrackSource>({MediaTrackSource::microphone, MediaTrackSource::camera}));
    EXPECT_FALSE(alice.room.localParticipant()->isMicrophoneEnabled());
    EXPECT_FALSE(alice.room.localParticipant()->isCameraEnabled());
    EXPECT_TRUE(runUntil([&] { return bobSeesAlice(false, false); }, kRoomPatience));

    alice.media.replaceSourceForTests(TestDeviceSource::kMicrophoneId,
                                      QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.3"));
    alice.media.replaceSourceForTests(TestDeviceSource::kCameraId, QStringLiteral("videotestsrc is-live=true"));
    await(alice.room.local().setMicrophoneEnabled(true));
    await(alice.room.local().setCameraEnabled(true, small));
    EXPECT_TRUE(alice.media.isMicrophoneOpen());
    ASSERT_TRUE(runUntil([&] { return bobSeesAlice(true, true); }, kRoomPatience));
    const QString microphone = bob.remoteTrack(MediaTrackSource::microphone).value_or(MediaTrackPublication {}).sid;
    EXPECT_TRUE(bob.seesFrames(MediaTrackSource::camera, 5));
    EXPECT_TRUE(runUntil([&] { return bob.media.playoutLevel(microphone) > 0.01; }, kRoomPatience));
    EXPECT_EQ(failures.size(), 2);
}

// Who speaks is told from the sound itself: the server reads the level each
// microphone packet carries, so a voice is shown speaking, everywhere, and a
// silent microphone is not.
TEST_F(LiveKitRoomTest, AVoiceIsShownSpeakingAndSilenceIsNot)
{
    // Carol's silence is sent as packets, not left out.
    MediaRoomOptions continuous;
    continuous.audioPublishing.discontinuousTransmission = false;
    Computer alice;
    Computer carol(continuous);
    Computer bob;
    carol.media.replaceSourceForTests(TestDeviceSource::kMicrophoneId,
                                      QStringLiteral("audiotestsrc is-live=true wave=silence"));
    join(alice, "alice");
    join(carol, "carol");
    join(bob, "bob");
    await(carol.room.local().setMicrophoneEnabled(true));
    await(alice.room.local().setMicrophoneEnabled(true));
    ASSERT_TRUE(runUntil([&] { return bob.saw("speakers alice") && alice.saw("speakers alice"); }, kRoomPatience))
        << bob.events.join(u'\n').toStdString();
    EXPECT_EQ(bob.room.activeSpeakers(), QStringList {"alice"});

    // Carol's silence has reached bob for a good while, longer than the
    // server takes to judge a voice, and she was never shown speaking.
    QString carolsMicrophone;
    for (const MediaParticipant &participant : bob.room.remoteParticipants()) {
        if (participant.identity == "carol") {
            carolsMicrophone = participant.tracks.value(0).sid;
        }
    }
    ASSERT_FALSE(carolsMicrophone.isEmpty());
    const auto silentPackets
        = [&] { return server.participantState("bob").value("forwarded").toObject().value(carolsMicrophone).toInt(); };
    const int before = silentPackets();
    ASSERT_TRUE(runUntil([&] { return silentPackets() >= before + 50; }, kRoomPatience))
        << QJsonDocument(server.participantState("bob")).toJson().toStdString();
    for (const QString &event : bob.events + alice.events + carol.events) {
        EXPECT_FALSE(event.startsWith("speakers") && event.contains("carol")) << event.toStdString();
    }
}

// The directions of the audio m-lines in a description, in order.
QStringList audioDirections(const QString &sdp)
{
    QStringList directions;
    bool isAudio = false;
    for (const QString &raw : sdp.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith("m=")) {
            isAudio = line.startsWith("m=audio");
        } else if (isAudio
                   && (line == "a=recvonly" || line == "a=inactive" || line == "a=sendrecv" || line == "a=sendonly")) {
            directions << line.mid(2);
        }
    }
    return directions;
}

// A track that goes away leaves its m-line inactive in the server's next
// offer, and the answer says so too; the line still carries the next track.
TEST_F(LiveKitRoomTest, ALineTheServerStopsIsAnsweredInactiveAndCarriesTheNextTrack)
{
    Computer alice;
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    await(alice.room.local().setMicrophoneEnabled(true));
    ASSERT_TRUE(runUntil([&] { return bob.remoteTrack(MediaTrackSource::microphone).has_value(); }, kRoomPatience));
    const auto lastAnswer = [&] {
        const QJsonArray answers = server.query("/received?identity=bob&kind=answer").value("received").toArray();
        return answers.last().toObject().value("message").toObject().value("answer").toObject().value("sdp").toString();
    };
    ASSERT_TRUE(runUntil([&] { return audioDirections(lastAnswer()) == QStringList {"recvonly"}; }, kRoomPatience));

    await(alice.room.local().unpublishTrack(bob.remoteTrack(MediaTrackSource::microphone)->sid));
    ASSERT_TRUE(runUntil([&] { return audioDirections(lastAnswer()) == QStringList {"inactive"}; }, kRoomPatience))
        << lastAnswer().toStdString();

    await(alice.room.local().setMicrophoneEnabled(true));
    ASSERT_TRUE(runUntil([&] { return bob.remoteTrack(MediaTrackSource::microphone).has_value(); }, kRoomPatience));
    const QString microphone = bob.remoteTrack(MediaTrackSource::microphone)->sid;
    ASSERT_TRUE(runUntil([&] { return bob.media.playoutLevel(microphone) > 0.01; }, kRoomPatience));
    EXPECT_EQ(audioDirections(lastAnswer()), QStringList {"recvonly"});
}

// The double sends every subscriber what it asks for: on a busy machine the
// time a packet waits for a processor reads as congestion, and the double
// would hold bob below alice's camera, whose packets then never come to be
// lost and repaired.
class LiveKitRoomUnestimatedTest : public LiveKitRoomTest
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start({QStringLiteral("--estimate-downlinks=false")})); }
};

// A video packet lost on its way to bob is asked for again and sent again;
// a key frame asked of alice's camera comes within a few frames, not at the
// encoder's next regular one.
TEST_F(LiveKitRoomUnestimatedTest, LostVideoIsRepairedAndAKeyFrameComesWhenAsked)
{
    Computer alice;
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    await(alice.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15}));
    ASSERT_TRUE(runUntil([&] { return bob.seesFrames(MediaTrackSource::camera, 3); }, kRoomPatience));
    const QString camera = bob.remoteTrack(MediaTrackSource::camera)->sid;
    const auto countOf = [&](const QString &identity, const char *what) {
        return server.participantState(identity).value(what).toObject().value(camera);
    };

    server.control("/lose", {{"room", "office"}, {"identity", "bob"}, {"track", camera}, {"count", 1}});
    ASSERT_TRUE(runUntil([&] { return countOf("bob", "lost").toInt() == 1 && countOf("bob", "resent").toInt() >= 1; },
                         kRoomPatience))
        << QJsonDocument(server.participantState("bob")).toJson().toStdString();

    // Each request is answered before the encoder's own key frame, which
    // comes every thirty frames here; by chance, one in three would be. The
    // server spaces requests, so one is repeated until it was made.
    for (int request = 1; request <= 4; ++request) {
        const qsizetype answered = countOf("alice", "keyframe_waits").toArray().size();
        const int made = countOf("alice", "keyframe_requests").toInt();
        ASSERT_TRUE(runUntil(
            [&] {
                server.control("/keyframe", {{"room", "office"}, {"identity", "alice"}, {"track", camera}});
                return countOf("alice", "keyframe_requests").toInt() > made;
            },
            kRoomPatience));
        ASSERT_TRUE(
            runUntil([&] { return countOf("alice", "keyframe_waits").toArray().size() > answered; }, kRoomPatience))
            << QJsonDocument(server.participantState("alice")).toJson().toStdString();
    }
    const QJsonArray waits = countOf("alice", "keyframe_waits").toArray();
    for (qsizetype i = waits.size() - 4; i < waits.size(); ++i) {
        EXPECT_LE(waits[i].toInt(), 5) << QJsonDocument(waits).toJson().toStdString();
    }
}

TEST_F(LiveKitRoomTest, ServerEventsReachTheRoom)
{
    Computer alice;
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    ASSERT_TRUE(runUntil([&] { return alice.saw("joined bob"); }, kRoomPatience));

    server.control("/room", {{"room", "office"}, {"metadata", "{\"locked\":true}"}, {"recording", true}});
    server.control("/speakers", {{"room", "office"}, {"speakers", QJsonArray {QJsonObject {{"identity", "bob"}}}}});
    server.control(
        "/quality",
        {{"room", "office"}, {"updates", QJsonArray {QJsonObject {{"identity", "bob"}, {"quality", "POOR"}}}}});
    server.control("/participant", {{"room", "office"}, {"identity", "bob"}, {"metadata", "{\"hand\":true}"}});
    ASSERT_TRUE(runUntil(
        [&] {
            return alice.saw("room {\"locked\":true}") && alice.saw("speakers bob") && alice.saw("metadata bob")
                && alice.saw(QStringLiteral("quality bob %1").arg(int(MediaConnectionQuality::poor)));
        },
        kRoomPatience))
        << alice.events.join(u'\n').toStdString();
    EXPECT_EQ(alice.room.metadata(), "{\"locked\":true}");
    EXPECT_EQ(alice.room.activeSpeakers(), QStringList {"bob"});
    EXPECT_EQ(alice.room.remoteParticipants().value(0).metadata, "{\"hand\":true}");

    // The server mutes alice's microphone; then removes bob.
    await(alice.room.local().setMicrophoneEnabled(true));
    ASSERT_TRUE(runUntil([&] { return bob.remoteTrack(MediaTrackSource::microphone).has_value(); }, kRoomPatience));
    server.control("/mute", {{"room", "office"}, {"identity", "alice"}, {"source", "MICROPHONE"}});
    ASSERT_TRUE(runUntil([&] { return alice.saw("muted alice 1"); }, kRoomPatience));
    EXPECT_TRUE(alice.media.isMicrophoneMuted());
    server.control("/leave", {{"room", "office"}, {"identity", "bob"}, {"reason", "PARTICIPANT_REMOVED"}});
    ASSERT_TRUE(runUntil([&] { return !bob.disconnections.isEmpty() && alice.saw("left bob"); }, kRoomPatience));
    EXPECT_EQ(bob.disconnections.first(), MediaDisconnectCause::participantRemoved);
    EXPECT_EQ(bob.room.connectionState(), MediaConnectionState::disconnected);
}

// What another participant can make this computer keep and draw is bounded:
// a name to what a row shows, cut between characters whatever its script,
// emoji or control characters; metadata larger than a server allows is taken
// as none, and a record of the usual size is kept whole.
TEST_F(LiveKitRoomTest, AnotherParticipantsNameAndMetadataAreBounded)
{
    Computer alice;
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    ASSERT_TRUE(runUntil([&] { return alice.saw("joined bob"); }, kRoomPatience));

    struct Case
    {
        const char *what;
        // Repeated far beyond a row, to about a hundred thousand code units.
        QString unit;
        // The characters (grapheme clusters) in one unit.
        int unitCharacters;
        QString metadata;
        QString keptMetadata;
    };
    const QString megabyte = "{\"note\":\"" + QString(1'000'000, u'x') + "\"}";
    const QString hand = QStringLiteral("{\"hand\":true}");
    const Case cases[] = {
        {"a family emoji", QStringLiteral("👨‍👩‍👧‍👦"), 1, megabyte, QString()},
        {"CJK", QStringLiteral("会議"), 2, hand, hand},
        {"Arabic after a bidi mark", QStringLiteral("\u200fسلا"), 4, megabyte, QString()},
        {"flags and a skin tone", QStringLiteral("🇯🇵👋🏽"), 2, hand, hand},
        {"control characters", QStringLiteral("a\u0007"), 2, hand, hand},
    };
    constexpr int kShownCharacters = 64;
    for (const Case &c : cases) {
        const QString name = c.unit.repeated(100'000 / c.unit.size());
        server.control("/participant",
                       {{"room", "office"}, {"identity", "bob"}, {"name", name}, {"metadata", c.metadata}});
        const QString shown = c.unit.repeated(kShownCharacters / c.unitCharacters);
        EXPECT_TRUE(runUntil([&] { return alice.room.remoteParticipants().value(0).name == shown; }, kRoomPatience))
            << c.what << ": " << alice.room.remoteParticipants().value(0).name.size() << " code units kept";
        EXPECT_EQ(alice.room.remoteParticipants().value(0).metadata, c.keptMetadata) << c.what;
    }
}

TEST_F(LiveKitRoomTest, ADroppedSocketJoinsAgainAndTheCallGoesOn)
{
    Computer alice;
    Computer bob;
    ASSERT_NO_FATAL_FAILURE(joinSeeingEachOther(alice, bob));

    server.control("/drop", {{"room", "office"}, {"identity", "alice"}});
    ASSERT_TRUE(
        runUntil([&] { return alice.saw(QStringLiteral("state %1").arg(int(MediaConnectionState::reconnecting))); },
                 kRoomPatience));
    ASSERT_TRUE(
        runUntil([&] { return alice.room.connectionState() == MediaConnectionState::connected; }, kRoomPatience));
    // Each sees the other's camera again: bob receives alice's new track on
    // the m-line her old one left.
    EXPECT_TRUE(alice.seesFrames(MediaTrackSource::camera, 10)) << "alice sees bob again";
    EXPECT_TRUE(bob.seesFrames(MediaTrackSource::camera, 10)) << "bob sees alice again";
    // What is sent while alice's new connection opens may be lost, as on any
    // network; once it is open, messages arrive again.
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] { bob.room.local().publishData("after", "chat", true); });
    sender.start(200);
    ASSERT_TRUE(runUntil([&] { return !alice.messages.isEmpty(); }, kRoomPatience));
    sender.stop();
    EXPECT_EQ(alice.messages.last().payload, "after");
    EXPECT_TRUE(alice.disconnections.isEmpty());
}

// A camera turned on while the room joins again goes out once the room is
// back, instead of failing because nothing was connected at that moment.
TEST_F(LiveKitRoomTest, ACameraTurnedOnWhileJoiningAgainGoesOutOnceBack)
{
    Computer alice;
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    ASSERT_TRUE(runUntil([&] { return bob.saw("joined alice"); }, kRoomPatience));

    alice.room.dropSignalling();
    ASSERT_EQ(alice.room.connectionState(), MediaConnectionState::reconnecting);
    await(alice.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15}));
    EXPECT_EQ(alice.room.connectionState(), MediaConnectionState::connected);
    EXPECT_TRUE(alice.room.localParticipant()->isCameraEnabled());
    EXPECT_TRUE(bob.seesFrames(MediaTrackSource::camera, 5)) << "bob sees alice's camera";
}

// A camera whose request is out when the room's connection goes is sent
// again on the next one: turning it on succeeds once the room is back, and
// the others see it.
TEST_F(LiveKitRoomTest, ACameraAskedForAsTheConnectionGoesGoesOutOnTheNext)
{
    Computer alice;
    Computer bob;
    join(alice, "alice");
    join(bob, "bob");
    ASSERT_TRUE(runUntil([&] { return bob.saw("joined alice"); }, kRoomPatience));

    server.control("/config", {{"add_track_answer_delay_ms", 3000}});
    const auto requests
        = [&] { return server.query("/received?identity=alice&kind=add_track").value("received").toArray().size(); };
    QCoro::Task<> turningOn
        = alice.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15});
    ASSERT_TRUE(runUntil([&] { return requests() == 1; }, kRoomPatience));
    server.control("/config", {{"add_track_answer_delay_ms", 0}});
    server.control("/leave",
                   {{"room", "office"}, {"identity", "alice"}, {"reason", "STATE_MISMATCH"}, {"action", "RECONNECT"}});

    await(std::move(turningOn));
    EXPECT_EQ(alice.room.connectionState(), MediaConnectionState::connected);
    EXPECT_TRUE(alice.room.localParticipant()->isCameraEnabled());
    EXPECT_TRUE(bob.seesFrames(MediaTrackSource::camera, 5)) << "bob sees alice's camera";
}

// On a path where the own publisher connection is slow to come up, the
// others' media already arrives on the subscriber connection: the tracks the
// room announces then are there to be shown at once, and their frames come
// through them.
TEST_F(LiveKitRoomTest, ATrackReceivedBeforeTheOwnConnectionsAreUpIsThereToBeShown)
{
    Computer alice;
    join(alice, "alice");
    await(alice.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15}));
    server.control("/config", {{"first_publisher_answer_delay_ms", 3000}});

    Computer bob;
    QPointer<MediaVideoTrack> announced;
    std::optional<MediaConnectionState> announcedWhile;
    int frames = 0;
    QObject::connect(&bob.room, &MediaRoom::trackSubscribed, [&](const QString &, const QString &sid) {
        announced = bob.room.videoTrack(sid);
        announcedWhile = bob.room.connectionState();
        if (announced) {
            QObject::connect(announced, &MediaVideoTrack::frameRendered, [&frames] { ++frames; });
        }
    });
    QCoro::Task<> joining = bob.room.connectToRoom(server.url().toString(), token("bob"));
    ASSERT_TRUE(runUntil([&] { return announcedWhile.has_value(); }, kRoomPatience));
    EXPECT_EQ(announcedWhile, MediaConnectionState::connecting);
    ASSERT_TRUE(announced) << "the announced camera is not in the room";
    EXPECT_EQ(bob.room.remoteParticipants().value(0).identity, "alice");
    ASSERT_TRUE(runUntil([&] { return frames >= 5; }, kRoomPatience)) << frames << " frames";
    await(std::move(joining));
    EXPECT_EQ(bob.room.connectionState(), MediaConnectionState::connected);
    EXPECT_EQ(bob.room.videoTrack(announced->sid()), announced);
}

// Only the signalling socket goes, while the server keeps the session: the
// session is taken up again, the others see nobody leave or join, and the
// media flows on through the same connections.
TEST_F(LiveKitRoomTest, ALostSignallingSocketResumesUnseenByTheOthers)
{
    Computer alice;
    Computer bob;
    ASSERT_NO_FATAL_FAILURE(joinSeeingEachOther(alice, bob));
    const qsizetype aliceEventsBefore = alice.events.size();
    const qsizetype bobEventsBefore = bob.events.size();

    server.control("/drop", {{"room", "office"}, {"identity", "alice"}, {"hold_ms", 30000}});
    ASSERT_TRUE(
        runUntil([&] { return alice.saw(QStringLiteral("state %1").arg(int(MediaConnectionState::reconnecting))); },
                 kRoomPatience));
    ASSERT_TRUE(
        runUntil([&] { return alice.room.connectionState() == MediaConnectionState::connected; }, kRoomPatience));
    // The state follows the server's word at once; the sync goes out right after.
    const auto synced
        = [&] { return server.query("/received?identity=alice&kind=sync_state").value("received").toArray().size(); };
    EXPECT_TRUE(runUntil([&] { return synced() > 0; }, kRoomPatience)) << "alice took up her session again";
    EXPECT_EQ(synced(), 1);
    EXPECT_TRUE(bob.seesFrames(MediaTrackSource::camera, 10)) << "bob still sees alice";
    EXPECT_TRUE(alice.seesFrames(MediaTrackSource::camera, 10)) << "alice still sees bob";
    for (const QString &event : bob.events.mid(bobEventsBefore)) {
        EXPECT_FALSE(event.startsWith("left") || event.startsWith("joined")) << event.toStdString();
    }
    for (const QString &event : alice.events.mid(aliceEventsBefore)) {
        EXPECT_FALSE(event.startsWith("left") || event.startsWith("joined")) << event.toStdString();
    }
    EXPECT_TRUE(alice.disconnections.isEmpty());
}

// A network that stops carrying UDP leaves the signalling up and the ICE
// agent content, but no media arrives: the room notices, says it is
// reconnecting and, once UDP passes again, is back with the guest's camera.
// Needs a network of its own to cut: the livekit_lost_media entry runs it
// across tests/mediaserver/impaired-network.
TEST_F(LiveKitRoomTest, MediaThatStopsIsNoticedAndTheCallComesBack)
{
    const QString network = qEnvironmentVariable("PLENDIX_IMPAIRED_NETWORK");
    if (network.isEmpty()) {
        GTEST_SKIP() << "runs across tests/mediaserver/impaired-network (ctest livekit_lost_media)";
    }
    server.control("/guest",
                   {{"room", "office"},
                    {"identity", "guest"},
                    {"name", "Guest"},
                    {"camera", true},
                    {"audio", "tone"},
                    {"hand", false},
                    {"chat", false}});
    Computer alice;
    join(alice, "alice");
    ASSERT_TRUE(alice.seesFrames(MediaTrackSource::camera, 5));

    ASSERT_EQ(QProcess::execute(network, {"--set-loss", "100"}), 0);
    const QString reconnecting = QStringLiteral("state %1").arg(int(MediaConnectionState::reconnecting));
    const bool noticed = runUntil([&] { return alice.saw(reconnecting); }, kRoomPatience);
    ASSERT_EQ(QProcess::execute(network, {"--set-loss", "0"}), 0);
    ASSERT_TRUE(noticed) << "still connected with no media";
    ASSERT_TRUE(
        runUntil([&] { return alice.room.connectionState() == MediaConnectionState::connected; }, 2 * kRoomPatience));
    EXPECT_TRUE(alice.seesFrames(MediaTrackSource::camera, 10)) << "the guest's camera is back";
    EXPECT_TRUE(alice.disconnections.isEmpty());
}

// A computer that only sends (nobody else in the call shows anything) still
// notices when what it sends no longer reaches the server: the server's
// reports on it stop coming back.
TEST_F(LiveKitRoomTest, MediaThatStopsIsNoticedByAComputerThatOnlySends)
{
    const QString network = qEnvironmentVariable("PLENDIX_IMPAIRED_NETWORK");
    if (network.isEmpty()) {
        GTEST_SKIP() << "runs across tests/mediaserver/impaired-network (ctest livekit_lost_media)";
    }
    Computer alice;
    join(alice, "alice");
    await(alice.room.local().setMicrophoneEnabled(true));
    await(alice.room.local().setCameraEnabled(true, MediaCameraCapture {.dimensions = {320, 180}, .frameRate = 15}));

    ASSERT_EQ(QProcess::execute(network, {"--set-loss", "100"}), 0);
    const QString reconnecting = QStringLiteral("state %1").arg(int(MediaConnectionState::reconnecting));
    const bool noticed = runUntil([&] { return alice.saw(reconnecting); }, kRoomPatience);
    ASSERT_EQ(QProcess::execute(network, {"--set-loss", "0"}), 0);
    ASSERT_TRUE(noticed) << "still connected while nothing it sent arrived";
    EXPECT_TRUE(runUntil(
        [&] {
            const std::optional<MediaParticipant> own = alice.room.localParticipant();
            return alice.room.connectionState() == MediaConnectionState::connected && own && own->isCameraEnabled()
                && own->isMicrophoneEnabled();
        },
        2 * kRoomPatience))
        << "the camera and microphone go out again";
}

// The HTTP status a media server turns the join away with tells the user
// what happened; the error's message keeps the server's answer for the log.
TEST_F(LiveKitRoomTest, AJoinRefusedByStatusCarriesItsCause)
{
    struct Case
    {
        int status;
        MediaDisconnectCause cause;
    };
    const Case cases[] = {
        {403, MediaDisconnectCause::notPermitted},
        {404, MediaDisconnectCause::roomDeleted},
        {503, MediaDisconnectCause::serverBusy},
        {500, MediaDisconnectCause::joinFailure},
    };
    Computer alice;
    for (const Case &c : cases) {
        server.control("/join-policy", {{"refuse_status", c.status}, {"reason", "media server is full"}, {"times", 1}});
        const MediaRoomError refused
            = awaitError<MediaRoomError>(alice.room.connectToRoom(server.url().toString(), token("alice")));
        EXPECT_EQ(refused.refusal(), c.cause) << c.status << ' ' << refused.message().toStdString();
        EXPECT_EQ(alice.room.connectionState(), MediaConnectionState::disconnected);
        if (c.status == 503) {
            EXPECT_TRUE(refused.message().contains(QStringLiteral("503"))) << refused.message().toStdString();
        }
    }
}

// Whoever calls the room decides by the kind of its error, never by its
// words: a request the room cannot take, a server that turns the join away,
// one whose upgrade fails without a reason, one that does not answer in time.
TEST_F(LiveKitRoomTest, ErrorsSayWhatKindTheyAre)
{
    using Kind = MediaRoomError::Kind;
    Computer alice;
    const QString url = server.url().toString();
    const auto kindOf = [](QCoro::Task<> task) { return awaitError<MediaRoomError>(std::move(task)).kind(); };
    EXPECT_EQ(kindOf(alice.room.local().setMicrophoneEnabled(true)), Kind::invalid) << "not in a call";
    EXPECT_EQ(kindOf(alice.room.connectToRoom("http://media.example.com", token("alice"))), Kind::invalid);
    EXPECT_EQ(kindOf(alice.room.connectToRoom(url, QString())), Kind::invalid);
    const std::pair<int, Kind> statuses[]
        = {{403, Kind::refused}, {404, Kind::refused}, {503, Kind::refused}, {500, Kind::signalling}};
    for (const auto &[status, kind] : statuses) {
        server.control("/join-policy", {{"refuse_status", status}, {"times", 1}});
        EXPECT_EQ(kindOf(alice.room.connectToRoom(url, token("alice"))), kind) << status;
    }

    join(alice, "alice");
    EXPECT_EQ(kindOf(alice.room.connectToRoom(url, token("alice"))), Kind::invalid) << "already in a call";
    EXPECT_EQ(kindOf(alice.room.local().publishData(QByteArray(70'000, 'x'), "chat", true)), Kind::invalid);
    EXPECT_EQ(kindOf(alice.room.local().unpublishTrack("TR_none")), Kind::invalid);
    await(alice.room.disconnectFromRoom());

    alice.room.setTimeouts({.connect = 1000ms, .join = 500ms});
    server.control("/join-policy", {{"delay_ms", 3000}});
    EXPECT_EQ(kindOf(alice.room.connectToRoom(url, token("alice"))), Kind::timeout);
}

// The cause comes from the status alone, whatever language Qt speaks.
TEST_F(LiveKitRoomTest, AJoinRefusedCarriesItsCauseInEveryLanguageOfQt)
{
    struct Case
    {
        const char *wording;
        int status;
        MediaDisconnectCause cause;
    };
    const Case cases[] = {
        {"QWebSocketPrivate::processHandshake: Unbehandelter HTTP-Status-Code: %1 (%2).", 403,
         MediaDisconnectCause::notPermitted},
        {"QWebSocketPrivate::processHandshake: 処理対象ではない http ステータスコード: %1 (%2).", 503,
         MediaDisconnectCause::serverBusy},
        {"QWebSocketPrivate::processHandshake: %1 (%2) :رمز حالة HTTP غير معالج", 404,
         MediaDisconnectCause::roomDeleted},
    };
    Computer alice;
    for (const Case &c : cases) {
        const RefusalWording wording(QString::fromUtf8(c.wording));
        server.control("/join-policy", {{"refuse_status", c.status}, {"times", 1}});
        const MediaRoomError refused
            = awaitError<MediaRoomError>(alice.room.connectToRoom(server.url().toString(), token("alice")));
        EXPECT_EQ(refused.refusal(), c.cause) << c.status << ' ' << refused.message().toStdString();
    }
}

TEST_F(LiveKitRoomTest, RefusalsAndSilenceBecomeErrorsAndCauses)
{
    Computer alice;
    const MediaRoomError badToken
        = awaitError<MediaRoomError>(alice.room.connectToRoom(server.url().toString(), "not-a-token"));
    EXPECT_FALSE(badToken.message().contains("not-a-token"));
    EXPECT_TRUE(badToken.message().contains("access token")) << badToken.message().toStdString();
    EXPECT_EQ(alice.room.connectionState(), MediaConnectionState::disconnected);
    awaitError<MediaRoomError>(alice.room.connectToRoom("http://media.example.com", "token"));

    alice.room.setTimeouts({.connect = 1000ms, .join = 500ms});
    server.control("/join-policy", {{"delay_ms", 3000}});
    awaitError<MediaRoomError>(alice.room.connectToRoom(server.url().toString(), token("alice")));
    EXPECT_EQ(alice.room.connectionState(), MediaConnectionState::disconnected);

    // Pongs that stop lose the connection; with no way back, it ends. A
    // socket that answered before the pongs stopped earns one resume first,
    // and that one is lost a keep-alive later: two keep-alive windows.
    alice.room.setTimeouts(patientRoomTimeouts());
    alice.room.setRejoinWaits({});
    join(alice, "alice");
    server.control("/pings", {{"room", "office"}, {"identity", "alice"}, {"answer", false}});
    ASSERT_TRUE(runUntil([&] { return !alice.disconnections.isEmpty(); }, 2 * kRoomPatience));
    EXPECT_EQ(alice.disconnections.first(), MediaDisconnectCause::connectionLost);
}

// A server may send thousands of messages at once; they are taken a part at a
// time, in the order they came: the speakers end as the last message left
// them, whoever the flood before it named.
TEST_F(LiveKitRoomTest, AFloodOfSpeakersEndsAsItsLastMessageLeftThem)
{
    constexpr int kCrowd = 40;
    Computer alice;
    join(alice, "alice");
    ASSERT_EQ(server.control("/crowd", {{"room", "office"}, {"count", kCrowd}}).value("people").toInt(), kCrowd);
    ASSERT_TRUE(runUntil([&] { return alice.room.remoteParticipants().size() == kCrowd; }, kRoomPatience));

    QJsonArray flood;
    QJsonArray last {QJsonObject {{"identity", "crowd-30"}, {"level", 0.9}}};
    for (int person = 1; person <= 20; ++person) {
        const QString identity = QStringLiteral("crowd-%1").arg(person);
        flood.append(QJsonObject {{"identity", identity}, {"level", 0.5}});
        last.append(QJsonObject {{"identity", identity}, {"active", false}});
    }
    server.control("/speakers", {{"room", "office"}, {"speakers", flood}, {"times", 2000}});
    server.control("/speakers", {{"room", "office"}, {"speakers", last}});
    ASSERT_TRUE(runUntil([&] { return alice.saw("speakers crowd-30"); }, kRoomPatience))
        << alice.events.filter("speakers").join(u'\n').toStdString();
    EXPECT_EQ(alice.room.activeSpeakers(), QStringList {"crowd-30"});
    EXPECT_EQ(alice.events.filter("speakers").constLast(), "speakers crowd-30");
}

// A server that removes us in the middle of a flood closes the socket right
// behind its leave, while most of the flood still waits to be taken: the
// close waits its turn, so the leave before it is read and says why the call
// ended.
TEST_F(LiveKitRoomTest, ALeaveBehindAFloodStillSaysWhyTheCallEnded)
{
    constexpr int kCrowd = 20;
    Computer alice;
    join(alice, "alice");
    ASSERT_EQ(server.control("/crowd", {{"room", "office"}, {"count", kCrowd}}).value("people").toInt(), kCrowd);
    ASSERT_TRUE(runUntil([&] { return alice.room.remoteParticipants().size() == kCrowd; }, kRoomPatience));

    QJsonArray flood;
    for (int person = 1; person <= kCrowd; ++person) {
        flood.append(QJsonObject {{"identity", QStringLiteral("crowd-%1").arg(person)}, {"level", 0.5}});
    }
    server.control("/speakers", {{"room", "office"}, {"speakers", flood}, {"times", 2000}});
    server.control("/leave", {{"room", "office"}, {"identity", "alice"}, {"reason", "PARTICIPANT_REMOVED"}});
    ASSERT_TRUE(runUntil([&] { return !alice.disconnections.isEmpty(); }, kRoomPatience));
    EXPECT_EQ(alice.disconnections,
              (QList<std::optional<MediaDisconnectCause>> {MediaDisconnectCause::participantRemoved}));
    EXPECT_FALSE(alice.events.filter("speakers").isEmpty()) << "the flood before the leave was read";
}
