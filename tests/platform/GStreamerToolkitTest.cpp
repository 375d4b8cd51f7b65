#include <gst/gst.h>

#include "platform/localmedia/GStreamerCallbacks.h"
#include "platform/localmedia/GStreamerToolkit.h"
#include "platform/localmedia/GstRefTraits.h"
#include "platform/localmedia/MediaPipeline.h"

#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct LinkCase
{
    const char *launchLine; // two elements, "source" and "sink", not yet linked
    bool links;
};

class GStreamerToolkitLink : public testing::TestWithParam<LinkCase>
{
};

// A link GStreamer refuses is told in the call log, naming what was linked
// and for what, where it happens; one it makes leaves no line.
TEST_P(GStreamerToolkitLink, ReportsOnlyALinkThatFails)
{
    const MediaPipeline pipeline(QString::fromLatin1(GetParam().launchLine));
    LogCapture log {Log::Category::call};

    const bool linked
        = GStreamerToolkit::link(pipeline.element("source"), pipeline.element("sink"), QStringLiteral("speakers"));

    EXPECT_EQ(linked, GetParam().links);
    if (GetParam().links) {
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    } else {
        EXPECT_EQ(log.lines(), QStringList {QStringLiteral("speakers: source did not link to sink")});
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, GStreamerToolkitLink,
                         testing::Values(LinkCase {"audiotestsrc name=source audioconvert name=sink", true},
                                         LinkCase {"audiotestsrc name=source videoconvert name=sink", false}));

// Of a pipeline's state changes, only its own reaching playing counts, not
// those of the elements in it; an error names its element.
TEST(GStreamerToolkitBus, ReadsWhatAPipelinesWatchersActOn)
{
    using Kind = GStreamerToolkit::BusMessage::Kind;
    GStreamerToolkit::start();
    const auto pipeline = GstRef<GstElement>::sink(gst_pipeline_new("pipeline"));
    GstElement *camera = gst_element_factory_make("identity", "camera");
    gst_bin_add(GST_BIN(pipeline.get()), camera);
    GError *error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "no such camera");
    const auto changed = [](GstElement *element, GstState state) {
        return gst_message_new_state_changed(GST_OBJECT(element), GST_STATE_PAUSED, state, GST_STATE_VOID_PENDING);
    };
    const struct
    {
        GstMessage *message;
        Kind kind;
        const char *source;
        const char *text;
    } cases[] = {
        {gst_message_new_error(GST_OBJECT(camera), error, nullptr), Kind::error, "camera", "no such camera"},
        {gst_message_new_eos(GST_OBJECT(pipeline.get())), Kind::endOfStream, "", ""},
        {changed(pipeline.get(), GST_STATE_PLAYING), Kind::pipelinePlaying, "", ""},
        {changed(pipeline.get(), GST_STATE_READY), Kind::other, "", ""},
        {changed(camera, GST_STATE_PLAYING), Kind::other, "", ""},
        {gst_message_new_latency(GST_OBJECT(camera)), Kind::other, "", ""},
    };
    g_error_free(error);
    for (const auto &sent : cases) {
        const auto message = GstRef<GstMessage>::adopt(sent.message);
        const GStreamerToolkit::BusMessage read = GStreamerToolkit::readBusMessage(message.get());
        const std::string which = GST_MESSAGE_TYPE_NAME(message.get());
        EXPECT_EQ(read.kind, sent.kind) << which;
        EXPECT_EQ(read.source, QString::fromUtf8(sent.source)) << which;
        EXPECT_EQ(read.text, QString::fromUtf8(sent.text)) << which;
    }
}

// GStreamer calls back with a copy of the data of its own, which it frees
// once, when the handler goes with its object.
TEST(GStreamerToolkitSignal, CallsBackWithItsOwnCopyOfTheDataUntilTheHandlerGoes)
{
    GStreamerToolkit::start();
    auto added = std::make_shared<QStringList>();
    {
        const auto bin = GstRef<GstElement>::sink(gst_bin_new(nullptr));
        GStreamerToolkit::connectSignal(
            GST_BIN(bin.get()), "element-added",
            +[](GstBin *, GstElement *element, std::shared_ptr<QStringList> *names) {
                (*names)->append(QString::fromUtf8(GST_OBJECT_NAME(element)));
            },
            added);
        EXPECT_EQ(added.use_count(), 2);
        gst_bin_add(GST_BIN(bin.get()), gst_element_factory_make("identity", "first"));
    }
    EXPECT_EQ(*added, QStringList {QStringLiteral("first")});
    EXPECT_EQ(added.use_count(), 1);
}

} // namespace
