#include "platform/FakeScreenCastPortal.h"
#include "platform/capture/DesktopCaptureSource.h"
#include "platform/capture/PortalCaptureSource.h"
#include "platform/capture/X11CaptureSource.h"
#include "support/Await.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace {

// What the PipeWire side was given, kept past the stream's end.
struct NodeRecord
{
    // Stays -1 until a stream is made; the stream's destructor closes whatever stands here then.
    int descriptor = -1;
    quint32 node = 0;
    bool started = false;
    bool stopped = false;
};

// Stands in for the PipeWire stream: it keeps the portal's connection and
// tells what happened to it.
class RecordingNodeStream : public CaptureStream
{
public:
    // The record is shared with the fixture, so a test can still read it when the stream is gone.
    explicit RecordingNodeStream(std::shared_ptr<NodeRecord> record)
        : m_record(std::move(record))
    {
    }
    ~RecordingNodeStream() override
    {
        // Being destroyed counts as stopped too, so stopped alone does not tell whether stop()
        // ran.
        m_record->stopped = true;
        ::close(m_record->descriptor);
    }
    QCoro::Task<> start() override
    {
        m_record->started = true;
        // Makes the function a coroutine; it finishes without waiting for anything.
        co_return;
    }
    QCoro::Task<> stop() override
    {
        m_record->stopped = true;
        co_return;
    }

private:
    std::shared_ptr<NodeRecord> m_record;
};

class PortalCaptureTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests can rely on
    // a portal that is being served.
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus: run under dbus-run-session";
        }
        ASSERT_TRUE(portal->serve());
    }

    // The factory writes into this fixture's record before it builds the stream, so a source must
    // not outlive the fixture. One record describes one node stream: a second one would overwrite
    // its descriptor.
    std::unique_ptr<PortalCaptureSource> makeSource()
    {
        return std::make_unique<PortalCaptureSource>(QDBusConnection::sessionBus(),
                                                     [this](int descriptor, quint32 node) {
                                                         nodes->descriptor = descriptor;
                                                         nodes->node = node;
                                                         return std::make_unique<RecordingNodeStream>(nodes);
                                                     });
    }

    // The fake's replies and signals travel through the bus daemon.
    static bool settles(const std::function<bool()> &condition) { return spinUntil(condition); }

    std::unique_ptr<FakeScreenCastPortal> portal = std::make_unique<FakeScreenCastPortal>(QStringLiteral("portal"));
    std::shared_ptr<NodeRecord> nodes = std::make_shared<NodeRecord>();
};

TEST_F(PortalCaptureTest, aGrantedPickStreamsTheChosenNodeOverThePortalsConnection)
{
    auto source = makeSource();
    const std::optional<CaptureTarget> target = await(source->pick());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->kind, CaptureTarget::Kind::window);
    EXPECT_EQ(target->size, QSize(1280, 720));
    EXPECT_EQ(portal->calls, QStringList({"CreateSession", "SelectSources", "Start"}));
    // 3 sets the two lowest bits of the mask, while multiple keeps the pick to a single source.
    EXPECT_EQ(portal->lastSelectOptions.value("types").toUInt(), 3U);
    EXPECT_EQ(portal->lastSelectOptions.value("multiple").toBool(), false);
    EXPECT_EQ(portal->lastSelectOptions.value("cursor_mode").toUInt(), 2U);
    ASSERT_EQ(portal->openSessions.size(), 1);

    std::unique_ptr<CaptureStream> stream = source->stream(*target);
    await(stream->start());
    EXPECT_TRUE(nodes->started);
    EXPECT_EQ(nodes->node, 42U);
    // The descriptor the node stream got is the portal's connection.
    ASSERT_EQ(::write(nodes->descriptor, "x", 1), 1);
    char received = 0;
    // The byte written to the descriptor must come out at the fake's end, which proves that both
    // are one connection and not merely valid numbers. The write is asserted first because this
    // read could otherwise wait for a byte that never comes.
    EXPECT_EQ(::read(portal->remotePeer, &received, 1), 1);
    EXPECT_EQ(received, 'x');

    await(stream->stop());
    EXPECT_TRUE(nodes->stopped);
    // The close is a message of its own on the bus and may reach the fake after stop() has
    // finished, hence the polling.
    EXPECT_TRUE(settles([&] { return portal->openSessions.isEmpty(); }));
    EXPECT_EQ(portal->closedSessions.size(), 1);
}

TEST_F(PortalCaptureTest, aCursorThePortalCannotEmbedIsNotAskedFor)
{
    // Mode 1 lacks the bit of mode 2, which the first test sees requested, so the option has to be
    // left out altogether rather than sent with another value.
    portal->cursorModes = 1;
    auto source = makeSource();
    ASSERT_TRUE(await(source->pick()));
    EXPECT_FALSE(portal->lastSelectOptions.contains("cursor_mode"));
}

// Each step may be cancelled by the user, refused by the portal or fail as
// a call: a cancel is no choice, the others an error, and no session stays
// open either way.
TEST_F(PortalCaptureTest, cancelsRefusalsAndFailedCallsAtEachStep)
{
    enum class Ending { cancel, refusal, failedCall };
    enum class Stage { create, select, start };
    for (const Stage stage : {Stage::create, Stage::select, Stage::start}) {
        for (const Ending ending : {Ending::cancel, Ending::refusal, Ending::failedCall}) {
            SCOPED_TRACE(testing::Message() << "stage " << int(stage) << ", ending " << int(ending));
            // Each of the nine rounds needs a fake without leftovers. The assignment builds the
            // new one before it destroys the old one, and serve() comes after both, so the two
            // never serve at the same time by this code.
            portal = std::make_unique<FakeScreenCastPortal>(QStringLiteral("portal"));
            ASSERT_TRUE(portal->serve());
            // Taken only after the portal was replaced, since the reference points into the
            // current fake.
            FakeScreenCastPortal::Step &step = stage == Stage::create ? portal->createStep
                : stage == Stage::select                              ? portal->selectStep
                                                                      : portal->startStep;
            // For example, stage select with a refusal gives selectStep response 2 and no failed
            // call, and pick() must throw; response 1 at the same step must give an empty choice
            // instead.
            step.response = ending == Ending::cancel ? 1 : 2;
            step.failsCall = ending == Ending::failedCall;
            auto source = makeSource();
            if (ending == Ending::cancel) {
                EXPECT_EQ(await(source->pick()), std::nullopt);
            } else {
                awaitError<CaptureError>(source->pick());
            }
            EXPECT_TRUE(settles([&] { return portal->openSessions.isEmpty(); }));
        }
    }
}

TEST_F(PortalCaptureTest, anAnswerSentBeforeTheMethodsReplyIsNotMissed)
{
    // The answer is on the bus ahead of the reply, so the pick succeeds only if the client listens
    // for it before it has read that reply.
    portal->answersBeforeReplying = true;
    auto source = makeSource();
    EXPECT_TRUE(await(source->pick()));
}

// An older portal names a request's path in its reply only. Each answer is
// held until the client has read that reply and its subscription to the
// path has passed through the bus.
TEST_F(PortalCaptureTest, requestPathsChosenByAnOlderPortalAreFollowed)
{
    portal->choosesRequestPaths = true;
    // All the steps are held before the pick begins; otherwise an answer could go out before the
    // client knows which path to listen on.
    for (FakeScreenCastPortal::Step *step : {&portal->createStep, &portal->selectStep, &portal->startStep}) {
        step->holds = true;
    }
    auto source = makeSource();
    // Started without waiting, because the pick can finish only after the loop below has released
    // its three answers.
    auto picking = start(source->pick());
    for (const char *method : {"CreateSession", "SelectSources", "Start"}) {
        ASSERT_TRUE(settles([&] { return portal->calls.contains(method); })) << method;
        for (int round = 0; round < 3; ++round) {
            // A blocking round trip to the bus daemon: what this connection sent earlier has
            // passed through the daemon when it returns. Processing events then lets the client
            // read the reply and subscribe, and the next round carries that subscription through.
            QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
            QCoreApplication::processEvents();
        }
        portal->answerHeld(0);
    }
    ASSERT_TRUE(finish(picking).done);
    EXPECT_FALSE(picking->error);
    // Two layers: the outer value says that the pick returned, the inner one that it returned a
    // target and not a cancel.
    EXPECT_TRUE(picking->value && *picking->value);
}

TEST_F(PortalCaptureTest, aStartWithoutStreamsIsAnError)
{
    // Start still succeeds but names nothing to capture, which must not be mistaken for the user's
    // cancel.
    portal->streams.clear();
    auto source = makeSource();
    awaitError<CaptureError>(source->pick());
    EXPECT_TRUE(settles([&] { return portal->openSessions.isEmpty(); }));
}

TEST_F(PortalCaptureTest, theSessionClosedFromOutsideStopsTheCaptureOnce)
{
    auto source = makeSource();
    const std::optional<CaptureTarget> target = await(source->pick());
    ASSERT_TRUE(target);
    std::unique_ptr<CaptureStream> stream = source->stream(*target);
    std::atomic<int> stops = 0;
    QString reason;
    // Set before start(), so that no stop can come unheard.
    stream->onStopped = [&](const QString &why) {
        ++stops;
        reason = why;
    };
    await(stream->start());
    const QString session = portal->openSessions.constFirst();

    portal->closeSessionFromOutside(session);
    EXPECT_TRUE(settles([&] { return stops == 1; }));
    EXPECT_FALSE(reason.isEmpty());
    // Its own end after that tells nothing more and closes nothing twice.
    await(stream->stop());
    stream.reset();
    // Gives a second report, if one were on its way, the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(stops, 1);
    // Holds only the closes the client asked for; a session ended by the portal must not be closed
    // again.
    EXPECT_TRUE(portal->closedSessions.isEmpty());
}

TEST_F(PortalCaptureTest, theSessionClosedWhileThePickerIsOpenEndsThePick)
{
    portal->startStep.holds = true;
    auto source = makeSource();
    auto picking = start(source->pick());
    ASSERT_TRUE(settles([&] { return portal->calls.contains("Start"); }));
    // Start is still unanswered here, so only the closing can end the pick, and it must end as an
    // error rather than as no choice.
    portal->closeSessionFromOutside(portal->openSessions.constFirst());
    ASSERT_TRUE(finish(picking).done);
    EXPECT_TRUE(picking->error);
}

TEST_F(PortalCaptureTest, aPortalLeavingTheBusEndsThePick)
{
    portal->startStep.holds = true;
    auto source = makeSource();
    auto picking = start(source->pick());
    ASSERT_TRUE(settles([&] { return portal->calls.contains("Start"); }));
    // The held answer will never come now; without noticing the departure the pick would wait on.
    portal->leave();
    ASSERT_TRUE(finish(picking).done);
    EXPECT_TRUE(picking->error);
}

TEST_F(PortalCaptureTest, aChoiceNoStreamTookIsClosedAtTheNextPick)
{
    auto source = makeSource();
    ASSERT_TRUE(await(source->pick()));
    // The first target was dropped without a stream or a release, so this pick has to close its
    // session: one closed, one open.
    ASSERT_TRUE(await(source->pick()));
    EXPECT_TRUE(settles([&] { return portal->closedSessions.size() == 1; }));
    EXPECT_EQ(portal->openSessions.size(), 1);
}

TEST_F(PortalCaptureTest, aChoiceLetGoOfClosesItsSessionAtOnce)
{
    auto source = makeSource();
    const std::optional<CaptureTarget> target = await(source->pick());
    ASSERT_TRUE(target);
    source->release(*target);
    EXPECT_TRUE(settles([&] { return portal->closedSessions.size() == 1; }));
    EXPECT_TRUE(portal->openSessions.isEmpty());
    // Making a stream from a released target is allowed; the error comes when it starts.
    std::unique_ptr<CaptureStream> stream = source->stream(*target);
    awaitError<CaptureError>(stream->start());
}

TEST_F(PortalCaptureTest, aTargetNoPickGaveCannotStart)
{
    auto source = makeSource();
    std::unique_ptr<CaptureStream> stream = source->stream(CaptureTarget {.id = QStringLiteral("portal:9")});
    awaitError<CaptureError>(stream->start());
    // The unknown id must be turned down before the portal is asked for a connection.
    EXPECT_FALSE(portal->calls.contains("OpenPipeWireRemote"));
}

TEST_F(PortalCaptureTest, aStreamDroppedWhileItsConnectionOpensStartsNothing)
{
    auto source = makeSource();
    const std::optional<CaptureTarget> target = await(source->pick());
    ASSERT_TRUE(target);
    std::unique_ptr<CaptureStream> stream = source->stream(*target);
    auto starting = start(stream->start());
    // Destroys the stream while its start() is still under way, so the coroutine has to finish
    // without the object it was called on.
    stream.reset();
    ASSERT_TRUE(finish(starting).done);
    EXPECT_TRUE(starting->error);
    EXPECT_FALSE(nodes->started);
    EXPECT_TRUE(settles([&] { return portal->openSessions.isEmpty(); }));
}

// The desktop's choice: the portal on a Wayland session where it answers,
// the X server otherwise.
TEST_F(PortalCaptureTest, aWaylandSessionWithAPortalSharesThroughIt)
{
    DesktopCaptureSource desktop(QDBusConnection::sessionBus(), {}, true);
    EXPECT_TRUE(await(desktop.pick()));
    // Read after pick(), which is what makes the choice.
    EXPECT_NE(dynamic_cast<PortalCaptureSource *>(desktop.chosen()), nullptr);
}

TEST_F(PortalCaptureTest, withoutWaylandOrWithoutAPortalTheXServerIsUsed)
{
    DesktopCaptureSource x11Session(QDBusConnection::sessionBus(), {}, false);
    awaitError<CaptureError>(x11Session.pick());
    EXPECT_NE(dynamic_cast<X11CaptureSource *>(x11Session.chosen()), nullptr);
    // The fake is being served all the while, so an empty list shows that the portal was left
    // alone and not that it was absent.
    EXPECT_TRUE(portal->calls.isEmpty());

    portal->leave();
    // Wayland is reported again, so the missing portal alone leads to the X server.
    DesktopCaptureSource noPortal(QDBusConnection::sessionBus(), {}, true);
    awaitError<CaptureError>(noPortal.pick());
    EXPECT_NE(dynamic_cast<X11CaptureSource *>(noPortal.chosen()), nullptr);
    EXPECT_TRUE(portal->calls.isEmpty());
}

} // namespace
