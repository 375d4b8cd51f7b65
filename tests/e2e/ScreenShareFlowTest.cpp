#include "e2e/AppHarness.h"

#include "call/CallSession.h"
#include "shell/RootViewModel.h"
#include "workspace/WorkspaceStore.h"

#include <QQuickItem>

using ScreenShareFlow = AppHarness;

// The shell hands the call engine its capture source: a screen chosen in a
// call is published there, and leaving the call ends its capture.
TEST_F(ScreenShareFlow, AScreenSharedInACallIsPublishedAndEndsWithTheCall)
{
    ASSERT_TRUE(launchAndFillInTheDemoAccount());
    ASSERT_NE(captureSource, nullptr);
    pressReturn();
    ASSERT_TRUE(waitFor([&] { return app().workspaces()->rooms().size() == 5; }));
    for (const Room &room : app().workspaces()->rooms()) {
        if (room.name == QLatin1String("Lobby")) {
            app().rootViewModel()->openRoom(room.id);
        }
    }
    ASSERT_TRUE(waitFor([&] { return app().call()->state().kind() == CallState::Kind::connected; }));

    ScreenSharePublisher *publisher = app().call()->sharePublisher();
    captureSource->queueChoice({.target = CaptureTarget {.id = QStringLiteral("screen:0"), .size = QSize(640, 360)}});
    publisher->presentPicker();
    ASSERT_TRUE(waitFor([&] { return publisher->published().size() == 1; }));
    EXPECT_EQ(captureSource->pickCount(), 1);
    // The stage's video shows the frames that come after it appeared.
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("shareVideo")) != nullptr; }));
    captureSource->streams().constFirst()->deliverFrame();
    EXPECT_TRUE(waitFor([&] { return item(QStringLiteral("shareVideo"))->property("hasFrame").toBool(); }));
    capture(QStringLiteral("in-call-sharing"));

    click(QStringLiteral("leaveControl"));
    ASSERT_TRUE(waitFor([&] { return !app().call()->state().isInCall(); }));
    EXPECT_TRUE(publisher->published().isEmpty());
    EXPECT_TRUE(waitFor([&] { return captureSource->streams().isEmpty(); }));
}
