#include "e2e/AppHarness.h"

#include "call/CallSession.h"
#include "call/PresencePayload.h"
#include "platform/devices/ListedDeviceSource.h"
#include "platform/localmedia/LocalMedia.h"
#include "platform/mediaroom/MediaVideoTrack.h"
#include "shell/RootViewModel.h"
#include "support/Await.h"
#include "support/EventLoop.h"
#include "support/MediaServerDouble.h"
#include "support/PatientRoomTimeouts.h"
#include "support/ProcessFootprint.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTcpServer>
#include <QTimer>

#include <iostream>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Joining over the network takes longer than the loopback hub's calls.
constexpr auto kPatience = 30s;

std::size_t liveHeapBytes()
{
    return std::size_t(ProcessFootprint::heapBytesNow());
}

// Lets queued work and deferred deletions run out before a measurement.
void settle()
{
    runUntil([] { return false; }, 1s);
}

// The try-out's road: the shell's kind of media room, sent by the service's
// grant to the media server double, and the colleague who sits in
// the busiest room waits in its call as the double's guest, with a moving
// test pattern and a murmur.
class LiveKitCallFlow : public AppHarness
{
protected:
    void SetUp() override
    {
        AppHarness::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(mediaServer.start());
        service.workspaceState().setMediaServer(
            FakeMediaServer {mediaServer.url(), mediaServer.apiKey(), mediaServer.apiSecret()});
        // The shell's own kind of room, with the patience of a loaded test
        // machine.
        makeMediaRoom = [](const MediaRoomOptions &, LocalMedia &local) {
            local.setCameraOpeningBound(kPatientCameraOpening);
            auto room = std::make_unique<LiveKitMediaRoom>(&local);
            room->setTimeouts(patientRoomTimeouts());
            return room;
        };
    }

    std::optional<MediaTrackPublication> guestsTrack(MediaTrackSource source)
    {
        for (const MediaParticipant &participant : app().call()->mediaRoom()->remoteParticipants()) {
            for (const MediaTrackPublication &track : participant.tracks) {
                if (participant.identity == busiestRoom.occupantIdentity && track.source == source
                    && track.isSubscribed) {
                    return track;
                }
            }
        }
        return std::nullopt;
    }

    MediaServerDouble mediaServer;
};

} // namespace

TEST_F(LiveKitCallFlow, JoiningTheGuestsRoomShowsItsMovingCameraAndPlaysItsVoice)
{
    ASSERT_FALSE(mediaServer
                     .control("/guest",
                              {{"room", busiestRoom.roomId},
                               {"identity", busiestRoom.occupantIdentity},
                               {"name", busiestRoom.occupantName}})
                     .contains("error"));
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    app().rootViewModel()->openRoom(busiestRoom.roomId);
    ASSERT_TRUE(runUntil([&] { return app().call()->state().kind() == CallState::Kind::connected; }, kPatience))
        << app().call()->state().description().toStdString();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("call"); }));

    // The guest's pattern moves as it arrives, and its bubble shows it.
    ASSERT_TRUE(runUntil(
        [&] { return guestsTrack(MediaTrackSource::camera) && guestsTrack(MediaTrackSource::camera)->videoTrack; },
        kPatience));
    const QPointer<MediaVideoTrack> camera = guestsTrack(MediaTrackSource::camera)->videoTrack;
    QImage newest;
    int frames = 0;
    QObject::connect(camera, &MediaVideoTrack::frameRendered, [&](const QImage &frame) {
        newest = frame;
        ++frames;
    });
    ASSERT_TRUE(runUntil([&] { return frames >= 5; }, kPatience));
    const QImage earlier = newest;
    ASSERT_TRUE(runUntil([&] { return frames >= 10 && newest != earlier; }, kPatience)) << "the pattern moves";
    EXPECT_EQ(earlier.size(), QSize(640, 360));
    QQuickItem *bubble = nullptr;
    ASSERT_TRUE(waitFor([&] {
        bubble = item(QStringLiteral("bubble:") + busiestRoom.occupantIdentity);
        QQuickItem *video = bubble ? itemBelow(bubble, QStringLiteral("faceVideo")) : nullptr;
        return video && video->isVisible() && video->property("hasPicture").toBool();
    }));

    // Its murmur reaches the playout.
    const QString voice = guestsTrack(MediaTrackSource::microphone).value_or(MediaTrackPublication {}).sid;
    ASSERT_FALSE(voice.isEmpty());
    EXPECT_TRUE(runUntil([&] { return localMedia()->playoutLevel(voice) > 0.01; }, kPatience));
    capture(QStringLiteral("guest-camera"));
}

// The user raises a hand with the mouse; someone who joins the call later
// learns of it as soon as the server says that they can hear data, without
// the hand going down and up again.
TEST_F(LiveKitCallFlow, SomeoneJoiningLaterSeesTheRaisedHand)
{
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    app().rootViewModel()->openRoom(busiestRoom.roomId);
    ASSERT_TRUE(runUntil([&] { return app().call()->state().kind() == CallState::Kind::connected; }, kPatience));
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("call"); }));
    click(QStringLiteral("handControl"));
    ASSERT_TRUE(waitFor([&] { return app().call()->messages()->isHandRaised(); }));
    const QString userIdentity = app().call()->grant()->identity;

    ListedDeviceSource devices;
    LocalMedia newcomersMedia(devices);
    LiveKitMediaRoom newcomer(&newcomersMedia);
    newcomer.setTimeouts(patientRoomTimeouts());
    QSet<QString> handsSeen;
    QObject::connect(&newcomer, &MediaRoom::dataReceived, [&](const MediaDataMessage &message) {
        if (message.topic.isEmpty() && PresencePayload::decode(message.payload) == PresencePayload::hand(true)) {
            handsSeen.insert(message.senderIdentity);
        }
    });
    const QString token
        = mediaServer
              .control("/token",
                       {{"identity", "late-colleague"}, {"room", busiestRoom.roomId}, {"name", "Late Colleague"}})
              .value("token")
              .toString();
    ASSERT_FALSE(token.isEmpty());
    await(newcomer.connectToRoom(mediaServer.url().toString(), token));
    EXPECT_TRUE(runUntil([&] { return handsSeen.contains(userIdentity); }, kPatience)) << "the newcomer saw no hand";
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("bubble:late-colleague")) != nullptr; }));
    capture(QStringLiteral("hand-up-as-a-colleague-joins"));
    await(newcomer.disconnectFromRoom());
}

// Samples the heap and how long the main thread went without turning, while
// it lives.
class MainThreadWatch
{
public:
    explicit MainThreadWatch(std::size_t heap)
        : m_peakHeap(heap)
    {
        m_sinceTick.start();
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_peakHeap = std::max(m_peakHeap, liveHeapBytes());
            m_longestStall = std::max(m_longestStall, m_sinceTick.restart());
        });
        m_tick.start(20);
    }

    std::size_t peakHeap() const { return m_peakHeap; }
    qint64 longestStallMs() const { return m_longestStall; }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    std::size_t m_peakHeap;
    qint64 m_longestStall = 0;
};

// A large, busy room: a join that lists ten thousand people (the room keeps
// five hundred), then a flood of renames among the people kept. What the
// client holds stays near what five hundred people cost, the flood is taken
// while the call stays up, and leaving gives the call's memory back.
// A media server too full to take the call: the notice says the server is
// busy, not that the connection failed.
TEST_F(LiveKitCallFlow, AJoinTheMediaServerRefusesAsFullSaysTheServerIsBusy)
{
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    ASSERT_FALSE(
        mediaServer.control("/join-policy", {{"refuse_status", 503}, {"reason", "media server is full"}, {"times", 1}})
            .contains("error"));
    app().rootViewModel()->openRoom(busiestRoom.roomId);
    ASSERT_TRUE(runUntil([&] { return app().call()->state().kind() == CallState::Kind::failed; }, kPatience));
    EXPECT_EQ(app().call()->state(), CallState::failed(CallEndReason::Kind::serverBusy))
        << app().call()->state().description().toStdString();
    QQuickItem *notice = nullptr;
    ASSERT_TRUE(waitFor([&] {
        notice = item(QStringLiteral("callNotice"));
        return screen() == QLatin1String("workspace") && notice && notice->isVisible();
    }));
    EXPECT_EQ(notice->property("message").toString(),
              QStringLiteral("The call server is busy right now. Try again in a moment."));
    capture(QStringLiteral("refused-as-full"));
}

// A network that lets the signalling through but no way for media: this
// computer may reach the server only through TURN relays, and the one TURN
// server the media server names takes no connection. The notice says the
// network blocks calls, not that the connection failed.
TEST_F(LiveKitCallFlow, ANetworkThatLetsNoMediaThroughSaysItBlocksCalls)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 nobodyListens = closed.serverPort();
    closed.close();
    const QString deadTurnServer
        = QStringLiteral(R"([{"urls": ["turn:127.0.0.1:%1?transport=tcp"], "username": "ada", "credential": "s"}])")
              .arg(nobodyListens);
    mediaServer.stop();
    ASSERT_TRUE(mediaServer.start({"--ice-servers", deadTurnServer}));
    service.workspaceState().setMediaServer(
        FakeMediaServer {mediaServer.url(), mediaServer.apiKey(), mediaServer.apiSecret()});
    makeMediaRoom = [](const MediaRoomOptions &, LocalMedia &local) {
        auto room = std::make_unique<LiveKitMediaRoom>(&local);
        LiveKitMediaRoom::Timeouts timeouts = patientRoomTimeouts();
        timeouts.media = LiveKitMediaRoom::Timeouts {}.media;
        room->setTimeouts(timeouts);
        room->limitMediaTo(MediaRoutes::relaysOnly);
        return room;
    };
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));

    app().rootViewModel()->openRoom(busiestRoom.roomId);
    ASSERT_TRUE(runUntil([&] { return app().call()->state().kind() == CallState::Kind::failed; }, kPatience));
    EXPECT_EQ(app().call()->state(), CallState::failed(CallEndReason::Kind::networkBlocked))
        << app().call()->state().description().toStdString();
    QQuickItem *notice = nullptr;
    ASSERT_TRUE(waitFor([&] {
        notice = item(QStringLiteral("callNotice"));
        return screen() == QLatin1String("workspace") && notice && notice->isVisible();
    }));
    EXPECT_EQ(notice->property("message").toString(),
              QStringLiteral("This network blocks calls. Try another network, or ask whoever runs this one to let "
                             "calls through."));
    capture(QStringLiteral("network-blocks-calls"));
}

TEST_F(LiveKitCallFlow, AChurningCrowdHoldsOnlyThePeopleKeptAndLeavingGivesItsMemoryBack)
{
    constexpr int kKept = 500;
    constexpr int kRenames = 20000;
    const QString room = busiestRoom.roomId;
    ASSERT_EQ(mediaServer.control("/crowd", {{"room", room}, {"count", 10000}}).value("people").toInt(), 10000);
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return screen() == QLatin1String("workspace"); }));
    settle();
    const std::size_t beforeTheCall = liveHeapBytes();

    QElapsedTimer taking;
    taking.start();
    std::optional<MainThreadWatch> joining(std::in_place, beforeTheCall);
    app().rootViewModel()->openRoom(room);
    ASSERT_TRUE(runUntil([&] { return app().call()->roster()->participants().size() > kKept; }, kPatience));
    const qint64 joinTaken = taking.elapsed();
    settle();
    const qint64 joinStall = joining->longestStallMs();
    const std::size_t joinPeak = joining->peakHeap();
    joining.reset();
    const std::size_t withTheCrowd = liveHeapBytes();

    const QString lastName = QStringLiteral("Crowd %1").arg(kRenames - 1);
    const auto lastRenameShown = [&] {
        const QList<CallParticipant> &people = app().call()->roster()->participants();
        return std::any_of(people.cbegin(), people.cend(),
                           [&](const CallParticipant &person) { return person.displayName == lastName; });
    };
    std::optional<MainThreadWatch> churning(std::in_place, withTheCrowd);
    taking.restart();
    ASSERT_FALSE(
        mediaServer.control("/crowd", {{"room", room}, {"updates", kRenames}, {"among", kKept}}).contains("error"));
    ASSERT_TRUE(runUntil(lastRenameShown, kPatience));
    const qint64 churnTaken = taking.elapsed();
    const std::size_t peak = std::max(joinPeak, churning->peakHeap());
    const qint64 churnStall = churning->longestStallMs();
    churning.reset();
    EXPECT_EQ(app().call()->state().kind(), CallState::Kind::connected) << "the flood never cost the connection";
    settle();
    const std::size_t afterTheChurn = liveHeapBytes();
    capture(QStringLiteral("crowd-call"));

    await(app().leaveCall());
    ASSERT_TRUE(waitFor([&] { return !app().call() || app().call()->state().kind() == CallState::Kind::idle; }));
    settle();
    const std::size_t afterLeaving = liveHeapBytes();

    constexpr double kMiB = 1024 * 1024;
    std::cout << "live heap: before the call " << beforeTheCall / kMiB << " MiB, with the crowd " << withTheCrowd / kMiB
              << " MiB, peak in the call " << peak / kMiB << " MiB, after the renames " << afterTheChurn / kMiB
              << " MiB, after leaving " << afterLeaving / kMiB << " MiB; longest main-thread stall: joining "
              << joinStall << " ms, renames " << churnStall << " ms; taken in: joining " << joinTaken << " ms, renames "
              << churnTaken << " ms\n";
    const auto grown = [](std::size_t from, std::size_t to) { return to > from ? double(to - from) / kMiB : 0.0; };
    // Five hundred people's rows cost some tens of megabytes; a bubble each,
    // or renames piling up, cost a gigabyte.
    EXPECT_LT(grown(beforeTheCall, peak), 256) << "the call holds the people kept, not a bubble each";
    EXPECT_LT(grown(beforeTheCall, afterLeaving), 32) << "the call's memory goes with it";
}
