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
