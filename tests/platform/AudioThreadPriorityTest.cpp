// GStreamer before Qt: GLib's headers use the word Qt defines as a keyword.
#include <gst/gst.h>

#include "platform/localmedia/AudioThreadPriority.h"
#include "platform/localmedia/MediaPipeline.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

int schedulingPolicy()
{
    return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
}

// The scheduling of a thread raised and given back, as that thread sees it.
struct RaisedAndBack
{
    int raised = SCHED_OTHER;
    int back = SCHED_OTHER;
};

RaisedAndBack raiseAndRestoreAThread()
{
    RaisedAndBack seen;
    std::thread([&seen] {
        AudioThreadPriority::raiseCurrentThread();
        seen.raised = schedulingPolicy();
        AudioThreadPriority::restoreCurrentThread();
        seen.back = schedulingPolicy();
    }).join();
    return seen;
}

// The scheduling of the thread that streams through the element named
// "probe", as it sees it while a buffer passes.
class StreamingPolicy
{
public:
    explicit StreamingPolicy(const MediaPipeline &pipeline)
    {
        GstPad *pad = gst_element_get_static_pad(pipeline.element("probe"), "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &StreamingPolicy::note, &m_policy, nullptr);
        gst_object_unref(pad);
    }

    // The policy once a buffer has passed; -1 when none did in time.
    int seen() const
    {
        runUntil([this] { return m_policy.load() >= 0; }, 10s);
        return m_policy.load();
    }

private:
    static GstPadProbeReturn note(GstPad *, GstPadProbeInfo *, gpointer policy)
    {
        static_cast<std::atomic<int> *>(policy)->store(schedulingPolicy());
        return GST_PAD_PROBE_OK;
    }

    std::atomic<int> m_policy = -1;
};

} // namespace

TEST(AudioThreadPriority, ARaisedThreadGetsItsOrdinarySchedulingBack)
{
    const RaisedAndBack seen = raiseAndRestoreAThread();
    if (seen.raised == SCHED_OTHER) {
        GTEST_SKIP() << "this computer lets no thread of this process run real-time";
    }
    EXPECT_EQ(seen.raised, SCHED_RR);
    EXPECT_EQ(seen.back, SCHED_OTHER);
}

// A sound pipeline's streaming threads run real-time while they stream;
// once it stops they go back to GStreamer's one pool of threads ordinary,
// so a video pipeline that takes one up next never runs ahead of the
// computer's other work.
TEST(AudioThreadPriority, ASoundPipelinesThreadsRunAheadAndGoBackToThePoolOrdinary)
{
    if (raiseAndRestoreAThread().raised == SCHED_OTHER) {
        GTEST_SKIP() << "this computer lets no thread of this process run real-time";
    }
    {
        MediaPipeline sound(QStringLiteral("audiotestsrc is-live=true ! identity name=probe ! fakesink"));
        sound.raiseStreamingThreads();
        const StreamingPolicy policy(sound);
        sound.play();
        EXPECT_EQ(policy.seen(), SCHED_RR);
    }
    for (int pipeline = 0; pipeline < 5; ++pipeline) {
        MediaPipeline video(QStringLiteral("videotestsrc is-live=true ! identity name=probe ! fakesink"));
        const StreamingPolicy policy(video);
        video.play();
        EXPECT_EQ(policy.seen(), SCHED_OTHER) << "pipeline " << pipeline;
    }
}
