/*
 * Brings calls to an end in different ways and checks that nothing of the old call reaches the
 * next. CallEnd fills a call with traces, runs one Ending, checks that the traces are gone and
 * joins the same room again. CallLateAnswer leaves while a request is still unanswered and lets
 * its failure arrive during the second call. CallEndsDrawing follows the drawing switch through
 * the end of a share and then the end of a call, and checks that the pen's width survives both.
 */
#include "call/CallWithWatcher.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace std::chrono_literals;
using FakeRoutes::refuse;

// Each way a call can end, the user's own leave and every end the server
// decides.
struct Ending
{
    // Also becomes the last part of the test's name, so it must be unique and made only of
    // characters that googletest accepts there.
    const char *name;
    // Takes the base class because CallEnd, which is itself parameterised by Ending, is declared
    // only later.
    std::function<void(CallWithWatcher &)> end;
};

void PrintTo(const Ending &ending, std::ostream *out)
{
    *out << ending.name;
}

class CallEnd : public CallWithWatcher, public ::testing::WithParamInterface<Ending>
{
public:
    // The ways to end a call are public because the lambdas in the list of endings call them from
    // outside the class.
    void leave() { await(ada().leave()); }
    void drop(MediaDisconnectCause cause) { hub.disconnectParticipant(roomId, adaId, cause); }
    void refuseRejoin()
    {
        // The refusal has to be in place before the drop: the lost connection makes the engine ask
        // for a new grant, and the 403 with notInRoom then ends the call instead of restoring it.
        service.script("POST", grantPath(), refuse(403, QStringLiteral("Out"), QStringLiteral("notInRoom")));
        drop(MediaDisconnectCause::connectionLost);
    }

protected:
    // Reads the identity from Bo's own grant, so Bo has to be in the call when this is called.
    QString boIdentity() const { return bo->grant()->identity; }

    // Everything the user can leave behind in a call.
    void leaveTracesInTheCall()
    {
        const QString share = QStringLiteral("TR_share");
        await(
            ada().messages()->publishDrawing(DrawingPayload::start({"s1", share, 0.0038, std::nullopt, {0.25, 0.5}})));
        ChatMessage message;
        message.id = QStringLiteral("m1");
        message.body = QStringLiteral("hello");
        message.authorIdentity = boIdentity();
        ada().chat()->append(message, false);
        // Any value other than the default 1.0 would do; a reset can only be seen if the volume
        // was changed first.
        ada().roster()->setVolume(0.3, boIdentity());
        await(ada().ownMedia()->setDeafened(true));
        ParticipantMenuModel removal;
        removal.identity = boIdentity();
        ada().roster()->setPendingRemoval(removal);
        ada().messages()->setChatRequested(true);
        // Makes sure the drawing really left a stroke, since otherwise finding none after the call
        // would prove nothing.
        ASSERT_FALSE(ada().strokes()->strokes().isEmpty());
    }

    void expectNothingOfTheCallLeft()
    {
        EXPECT_EQ(ada().grant(), std::nullopt);
        EXPECT_FALSE(ada().ownMedia()->isDeafened());
        EXPECT_EQ(ada().roster()->volume(boIdentity()), 1.0);
        EXPECT_TRUE(ada().chat()->messages().isEmpty());
        EXPECT_TRUE(ada().strokes()->strokes().isEmpty());
        EXPECT_EQ(ada().roster()->pendingRemoval(), std::nullopt)
            << "confirming it would remove someone from the next call";
        EXPECT_FALSE(ada().messages()->isChatRequested());
    }
};

TEST_P(CallEnd, LeavesNothingOfTheCallForTheNext)
{
    const QString bosIdentity = boIdentity();
    leaveTracesInTheCall();

    GetParam().end(*this);
    // Ends decided by the server arrive through the event loop, and a refused rejoin takes a
    // further request, so the end is waited for. Settling afterwards lets stragglers arrive before
    // the traces are checked.
    ASSERT_TRUE(waitUntil([&] { return !ada().isInCall(); }));
    settle();

    expectNothingOfTheCallLeft();
    ada().acknowledgeEnding();
    ASSERT_TRUE(await(ada().join(roomId)));
    ASSERT_TRUE(waitUntil([&] { return ada().state() == CallState::Kind::connected; }));
    // The last call ended deafened and with Bo at 0.3; the new one must start with sound, the
    // microphone on and Bo back at 1.0.
    EXPECT_FALSE(ada().ownMedia()->isDeafened());
    EXPECT_TRUE(ada().ownMedia()->isMicrophoneEnabled());
    EXPECT_EQ(ada().roster()->volume(bosIdentity), 1.0);
}

// The downcasts hold because only CallEnd runs these endings, and it passes itself as the
// argument.
INSTANTIATE_TEST_SUITE_P(
    Endings, CallEnd,
    ::testing::Values(
        Ending {"Leave", [](CallWithWatcher &call) { static_cast<CallEnd &>(call).leave(); }},
        Ending {
            "Removed",
            [](CallWithWatcher &call) { static_cast<CallEnd &>(call).drop(MediaDisconnectCause::participantRemoved); }},
        Ending {"RoomDeleted",
                [](CallWithWatcher &call) { static_cast<CallEnd &>(call).drop(MediaDisconnectCause::roomDeleted); }},
        Ending {"RejoinRefused", [](CallWithWatcher &call) { static_cast<CallEnd &>(call).refuseRejoin(); }}),
    [](const auto &info) { return std::string(info.param.name); });

// A request of the call that ended answers only once the next has begun:
// its failure belongs to no call.
struct LateAnswer
{
    const char *name;
    // Plain function pointers suffice because the lambdas in the list capture nothing.
    QString (*path)(const QString &roomId);
    QCoro::Task<> (*ask)(CallSession &engine);
    bool (*isBusy)(const CallSession &engine);
};

void PrintTo(const LateAnswer &answer, std::ostream *out)
{
    *out << answer.name;
}

class CallLateAnswer : public CallFixture, public ::testing::WithParamInterface<LateAnswer>
{
};

TEST_P(CallLateAnswer, ReachesNeitherTheNoticeNorTheBusyFlagOfTheNextCall)
{
    const LateAnswer &c = GetParam();
    FakeResponse failure = refuse(500, QStringLiteral("Down"));
    // The delay leaves time to leave and join again before the failure is answered.
    failure.delay = 300ms;
    service.script("POST", c.path(roomId), failure);
    ASSERT_TRUE(await(ada().join(roomId)));
    // A QCoro task runs at once up to its first suspension, so the busy flag is already up when
    // this returns. Awaiting it here would wait for the very answer that is meant to come late.
    QCoro::Task<> asking = c.ask(ada());
    ASSERT_TRUE(c.isBusy(ada()));

    await(ada().leave());
    EXPECT_FALSE(c.isBusy(ada())) << "the end of the call lets go of the request";
    ASSERT_TRUE(await(ada().join(roomId)));
    // Settling lasts until no request is outstanding, so the delayed failure has had its chance to
    // do harm before the checks.
    settle();

    EXPECT_EQ(ada().ownMedia()->deviceNotice(), QString());
    EXPECT_FALSE(c.isBusy(ada()));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CallLateAnswer,
    ::testing::Values(
        LateAnswer {"Recording",
                    [](const QString &room) { return QStringLiteral("/rooms/%1/recording/start").arg(room); },
                    [](CallSession &engine) { return engine.recordingAndLock()->setRecording(engine.grant(), true); },
                    [](const CallSession &engine) { return engine.recordingAndLock()->isChangingRecording(); }},
        LateAnswer {"Lock", [](const QString &room) { return QStringLiteral("/rooms/%1/lock").arg(room); },
                    [](CallSession &engine) { return engine.recordingAndLock()->setLocked(engine.grant(), true); },
                    [](const CallSession &engine) { return engine.recordingAndLock()->isChangingLock(); }}),
    [](const auto &info) { return std::string(info.param.name); });

// Drawing belongs to the share it draws on: once that share is gone, clicks
// on the next one are clicks again, in this call and the next.
class CallEndsDrawing : public CallWithWatcher
{
};

TEST_F(CallEndsDrawing, WithTheShareAndWithTheCall)
{
    // Published by pointer and used for both shares, so it lives for the whole test.
    MediaVideoTrack screen {"screen-share-1-aaaaa", MediaTrackSource::screenShare};
    const MediaTrackPublication published = await(watcher->publishVideoTrack(&screen, {}));
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->screenShares().size() == 1; }));
    ada().roster()->setDrawingEnabled(true);
    ada().roster()->setDrawingWidthFactor(1.5);

    await(watcher->unpublishTrack(published.sid));
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->screenShares().isEmpty(); }));
    EXPECT_FALSE(ada().roster()->isDrawingEnabled());

    // This time the share is still up when the call ends, so leaving itself has to switch drawing
    // off.
    await(watcher->publishVideoTrack(&screen, {}));
    ASSERT_TRUE(waitUntil([&] { return ada().roster()->screenShares().size() == 1; }));
    ada().roster()->setDrawingEnabled(true);
    await(ada().leave());
    EXPECT_FALSE(ada().roster()->isDrawingEnabled());
    EXPECT_EQ(ada().roster()->drawingWidthFactor(), 1.5) << "the pen's width is the user's to keep";
}

} // namespace
