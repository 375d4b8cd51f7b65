// GStreamer before Qt: GLib's headers use the word Qt defines as a keyword.
#include <gst/gst.h>

#include "platform/localmedia/MediaPipeline.h"

#include "platform/localmedia/AudioThreadPriority.h"

#include "platform/localmedia/GStreamerCallbacks.h"
#include "platform/localmedia/GStreamerToolkit.h"
#include "platform/localmedia/GstRefTraits.h"
#include "platform/mediaroom/MediaRoomError.h"

// What a start in the background reads on GStreamer's thread.
struct PipelineStart
{
    // Set once it is to stop; read by a start not yet begun.
    std::atomic<bool> stopping {false};
    QByteArray element;
    QByteArray device;
};

namespace {

using SharedStart = std::shared_ptr<PipelineStart>;

bool reaches(GstElement *pipeline, GstState state)
{
    return gst_element_set_state(pipeline, state) != GST_STATE_CHANGE_FAILURE;
}

// On a thread of GStreamer's. The pipeline's state lock keeps a start and the
// stop that follows it in order, whichever thread runs first.
void playNow(GstElement *pipeline, gpointer held)
{
    const SharedStart &start = GStreamerToolkit::held<SharedStart>(held);
    GST_STATE_LOCK(pipeline);
    bool started = true;
    if (!start->stopping.load()) {
        if (!start->element.isEmpty()) {
            started = reaches(pipeline, GST_STATE_READY);
            const auto element = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(pipeline), start->element));
            if (started && element) {
                g_object_set(element.get(), "device", start->device.constData(), nullptr);
            }
        }
        started = started && reaches(pipeline, GST_STATE_PLAYING);
    }
    if (!started) {
        // Most elements post their reason before failing; this one follows it
        // on the bus, for those that do not.
        GError *error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_STATE_CHANGE, "the device did not start");
        gst_element_post_message(pipeline, gst_message_new_error(GST_OBJECT(pipeline), error, nullptr));
        g_error_free(error);
    }
    GST_STATE_UNLOCK(pipeline);
}

void stopNow(GstElement *pipeline, gpointer)
{
    gst_element_set_state(pipeline, GST_STATE_NULL);
}

// A streaming thread tells of its start and its end from the thread itself.
GstBusSyncReply followStreamingThread(GstBus *, GstMessage *message, gpointer)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS) {
        GstStreamStatusType type {};
        gst_message_parse_stream_status(message, &type, nullptr);
        if (type == GST_STREAM_STATUS_TYPE_ENTER) {
            AudioThreadPriority::raiseCurrentThread();
        } else if (type == GST_STREAM_STATUS_TYPE_LEAVE) {
            AudioThreadPriority::restoreCurrentThread();
        }
    }
    return GST_BUS_PASS;
}

} // namespace

MediaPipeline::MediaPipeline(const QString &launchLine)
{
    GStreamerToolkit::start();
    GError *error = nullptr;
    GstElement *built
        = gst_parse_launch_full(launchLine.toUtf8().constData(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (!built) {
        throw MediaRoomError(MediaRoomError::Kind::internal,
                             QStringLiteral("The media engine cannot build \"%1\": %2")
                                 .arg(launchLine, GStreamerToolkit::takeErrorText(error)));
    }
    g_clear_error(&error);
    // A single element comes back bare; a pipeline gives it a bus and a clock.
    if (!GST_IS_PIPELINE(built)) {
        GstElement *pipeline = gst_pipeline_new(nullptr);
        gst_bin_add(GST_BIN(pipeline), built);
        built = pipeline;
    }
    m_pipeline = GstRef<GstElement>::sink(built);
    const auto bus = GstRef<GstBus>::adopt(gst_element_get_bus(m_pipeline.get()));
    m_watch = gst_bus_add_watch(bus.get(), &MediaPipeline::busMessage, this);
}

MediaPipeline::~MediaPipeline()
{
    if (m_watch) {
        g_source_remove(m_watch);
    }
    if (m_start) {
        // The job holds the pipeline until it has stopped.
        m_start->stopping.store(true);
        gst_element_call_async(m_pipeline.get(), &stopNow, nullptr, nullptr);
    } else {
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    }
}

GstElement *MediaPipeline::element(const char *name) const
{
    // The pipeline keeps it for as long as this object lives.
    return GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(m_pipeline.get()), name)).get();
}

void MediaPipeline::play()
{
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        return;
    }
    // The reason is on the bus; read it now rather than on a later turn.
    QString reason = QStringLiteral("the device did not start");
    const auto bus = GstRef<GstBus>::adopt(gst_element_get_bus(m_pipeline.get()));
    if (const auto message = GstRef<GstMessage>::adopt(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR))) {
        reason = GStreamerToolkit::readBusMessage(message.get()).text;
    }
    m_failed = nullptr;
    throw MediaRoomError(MediaRoomError::Kind::device, reason);
}

void MediaPipeline::raiseStreamingThreads()
{
    const auto bus = GstRef<GstBus>::adopt(gst_element_get_bus(m_pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &followStreamingThread, nullptr, nullptr);
}

void MediaPipeline::nameDeviceOnceReady(const char *element, const QString &device)
{
    m_start = std::make_shared<PipelineStart>();
    m_start->element = element;
    m_start->device = device.toUtf8();
}

void MediaPipeline::playInBackground()
{
    if (!m_start) {
        m_start = std::make_shared<PipelineStart>();
    }
    gst_element_call_async(m_pipeline.get(), &playNow, GStreamerToolkit::hold(m_start),
                           GStreamerToolkit::release<SharedStart>);
}

int MediaPipeline::busMessage(GstBus *, GstMessage *message, void *self)
{
    using Kind = GStreamerToolkit::BusMessage::Kind;
    auto *pipeline = static_cast<MediaPipeline *>(self);
    const GStreamerToolkit::BusMessage read = GStreamerToolkit::readBusMessage(message);
    switch (read.kind) {
    case Kind::pipelinePlaying: pipeline->reportPlaying(); break;
    case Kind::error: pipeline->fail(read.text); break;
    case Kind::endOfStream: pipeline->fail(QStringLiteral("the device stopped delivering")); break;
    case Kind::other: break;
    }
    return G_SOURCE_CONTINUE;
}

void MediaPipeline::reportPlaying()
{
    if (auto playing = std::exchange(m_playing, nullptr)) {
        playing();
    }
}

void MediaPipeline::fail(const QString &reason)
{
    // The callback may free this pipeline, so nothing here touches it after.
    if (auto failed = std::exchange(m_failed, nullptr)) {
        failed(reason);
    }
}
