#include "platform/capture/PipeWireStream.h"
#include "support/Await.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace {

// A connection whose far end is gone, as after a portal that crashed: the
// stream either cannot start or reports its end, once, and never a frame;
// either way it stops and goes without a trace.
TEST(PipeWireStream, aConnectionWithNobodyBehindItEndsTheCapture)
{
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    PipeWireStream stream(pair[0], 42);
    std::atomic<int> stops = 0;
    std::atomic<int> frames = 0;
    stream.onStopped = [&](const QString &) { ++stops; };
    stream.onFrame = [&](const QImage &) { ++frames; };
    bool started = true;
    try {
        await(stream.start());
    } catch (const CaptureError &) {
        started = false;
    }
    if (started) {
        EXPECT_TRUE(spinUntil([&] { return stops > 0; }));
    }
    await(stream.stop());
    EXPECT_LE(stops, 1);
    EXPECT_EQ(frames, 0);
}

} // namespace
