// GStreamer before Qt: GLib's headers use the word Qt defines as a keyword.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "platform/localmedia/CameraCapture.h"

#include "platform/localmedia/GStreamerToolkit.h"
#include "platform/localmedia/GstRefTraits.h"
#include "platform/localmedia/MediaPipeline.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QImage>
#include <QMetaObject>

namespace {

// The decoder settles the device's format before it knows what follows it, so
// a device asked for nothing opens at a shape of its own choosing (a test
// pattern at 320×240 in 64-bit colour, a webcam at a size of its own), which
// is then converted and scaled on every frame. A device that can give raw
// pictures is therefore asked first for the announced size in the track's
// own format, then for that size in any format, then for whatever it gives.
void preferAnnouncedShape(GstElement *preferred, QSize size)
{
    const auto sink = GstRef<GstPad>::adopt(gst_element_get_static_pad(preferred, "sink"));
    const auto device = GstRef<GstPad>::adopt(gst_pad_get_peer(sink.get()));
    if (!device) {
        return;
    }
    auto offered = GstRef<GstCaps>::adopt(gst_pad_get_pad_template_caps(device.get()));
    const auto raw = GstRef<GstCaps>::adopt(gst_caps_from_string("video/x-raw"));
    if (gst_caps_is_any(offered.get()) || !gst_caps_can_intersect(offered.get(), raw.get())) {
        return;
    }
    const QByteArray wanted = QStringLiteral("video/x-raw,format=BGRx,width=%1,height=%2; "
                                             "video/x-raw,width=%1,height=%2; image/jpeg,width=%1,height=%2")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .toLatin1();
    const auto preference = GstRef<GstCaps>::adopt(gst_caps_from_string(wanted.constData()));
    gst_caps_append(preference.get(), offered.release());
    g_object_set(preferred, "caps", preference.get(), nullptr);
}

} // namespace

CameraCapture::CameraCapture(const QString &source, QSize size, int frameRate,
                             std::chrono::milliseconds firstFrameBound)
    : m_size(size)
    , m_track(std::make_unique<MediaVideoTrack>(QStringLiteral("camera"), MediaTrackSource::camera))
{
    // Whatever the device gives (raw or compressed, any size) is decoded,
    // converted and scaled to the one format and size the track announces.
    // Frames that cannot keep up are dropped rather than queued.
    const QString line
        = QStringLiteral("%1 ! capsfilter name=preferred ! decodebin ! videoconvert ! videoscale ! videorate ! "
                         "video/x-raw,format=BGRx,width=%2,height=%3,framerate=%4/1,pixel-aspect-ratio=1/1 ! "
                         "appsink name=frames max-buffers=2 drop=true sync=false")
              .arg(source)
              .arg(size.width())
              .arg(size.height())
              .arg(frameRate);
    m_pipeline = std::make_unique<MediaPipeline>(line);
    preferAnnouncedShape(m_pipeline->element("preferred"), size);
    m_pipeline->onFailure([this](const QString &reason) { failLater(reason); });
    // Streaming threads end before this object does.
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = [](GstAppSink *sink, gpointer self) {
        const auto sample = GstRef<GstSample>::adopt(gst_app_sink_pull_sample(sink));
        if (!sample) {
            return GST_FLOW_EOS;
        }
        static_cast<CameraCapture *>(self)->deliver(sample.get(), GST_ELEMENT(sink));
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(m_pipeline->element("frames")), &callbacks, this, nullptr);
    m_firstFrameBound.setSingleShot(true);
    connect(&m_firstFrameBound, &QTimer::timeout, this, [this] {
        m_failure = QStringLiteral("it showed no picture");
        settle();
    });
    m_firstFrameBound.start(firstFrameBound);
    m_pipeline->play();
}

CameraCapture::~CameraCapture() = default;

void CameraCapture::deliver(GstSample *sample, GstElement *sink)
{
    if (m_hasFailed.load()) {
        return;
    }
    GstVideoInfo info;
    GstCaps *caps = gst_sample_get_caps(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) {
        failLater(QStringLiteral("the camera delivered a frame without a format"));
        return;
    }
    const QSize size(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
    // A frame of another size than announced, or shorter than its format
    // needs, would be read past its end.
    if (size != m_size || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRx) {
        failLater(QStringLiteral("the camera delivered a frame of another size or format than announced"));
        return;
    }
    // The frame reads the buffer in place and holds it while anyone shows or
    // sends it.
    const QImage frame = GStreamerToolkit::imageOf(buffer, size, GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
    if (frame.isNull()) {
        failLater(QStringLiteral("the camera delivered a frame that cannot be read"));
        return;
    }
    if (!m_delivered.exchange(true)) {
        QMetaObject::invokeMethod(this, &CameraCapture::settle, Qt::QueuedConnection);
    }
    // When the camera took it, from its timestamp: it then waits for the
    // camera effects, which take their own time over each frame.
    m_track->pushFrame(frame, GStreamerToolkit::steadyTimeOf(sink, GST_BUFFER_PTS(buffer)));
}

void CameraCapture::close()
{
    m_pipeline.reset();
    m_firstFrameBound.stop();
    m_isClosing = true;
    if (m_isSettled) {
        deleteLater();
        return;
    }
    m_failure = QStringLiteral("it was turned off");
    QMetaObject::invokeMethod(this, &CameraCapture::settle, Qt::QueuedConnection);
}

void CameraCapture::settle()
{
    if (std::exchange(m_isSettled, true)) {
        return;
    }
    m_firstFrameBound.stop();
    if (m_isClosing) {
        deleteLater();
    }
    // Last: the waiter may close this object.
    if (const std::coroutine_handle<> waiting = std::exchange(m_waiting, {})) {
        waiting.resume();
    }
}

void CameraCapture::failLater(const QString &reason)
{
    if (m_hasFailed.exchange(true)) {
        return;
    }
    // Streaming threads end before this object does, so the post cannot
    // outrun it; a post still queued when it goes is dropped with it.
    QMetaObject::invokeMethod(
        this, [this, reason] { fail(reason); }, Qt::QueuedConnection);
}

void CameraCapture::fail(const QString &reason)
{
    // A camera that fails while it opens ends the wait for its first frame
    // with its own reason; one that fails later is reported to whoever uses it.
    if (!m_isSettled) {
        m_failure = reason;
        settle();
        return;
    }
    emit failed(reason);
}
