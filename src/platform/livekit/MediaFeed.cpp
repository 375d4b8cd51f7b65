#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "platform/livekit/MediaFeed.h"

#include "platform/localmedia/GStreamerToolkit.h"
#include "platform/localmedia/GstRefTraits.h"

#include <algorithm>

namespace {

constexpr int kSoundRate = 48'000;
// An Opus packet of 20 ms, the encoder's own.
constexpr int kSoundPacketSamples = 960;
// Beyond the jitter of any microphone's hand-over: this much sound not given
// is a stall, and is sent as the gap it is.
constexpr qint64 kSoundStallBound = 100'000'000;

} // namespace

MediaFeed::MediaFeed(GstRef<GstElement> appsrc)
    : m_appsrc(std::move(appsrc))
    , m_soundTimeline(kSoundRate, kSoundPacketSamples, kSoundStallBound)
{
}

MediaFeed::~MediaFeed()
{
    close();
}

void MediaFeed::close()
{
    std::lock_guard lock(m_mutex);
    m_appsrc = {};
}

void MediaFeed::pushAudio(const QByteArray &pcm)
{
    if (pcm.isEmpty()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (!m_appsrc) {
        return;
    }
    const GstClockTime now = gst_element_get_current_running_time(m_appsrc.get());
    if (!GST_CLOCK_TIME_IS_VALID(now)) {
        return; // not playing yet, so nothing would be sent of it
    }
    const qint64 samples = pcm.size() / qint64(sizeof(qint16));
    GstBuffer *buffer = gst_buffer_new_memdup(pcm.constData(), gsize(pcm.size()));
    GST_BUFFER_PTS(buffer) = GstClockTime(m_soundTimeline.stamp(qint64(now), samples));
    GST_BUFFER_DURATION(buffer) = GstClockTime(m_soundTimeline.durationOf(samples));
    gst_app_src_push_buffer(GST_APP_SRC(m_appsrc.get()), buffer);
}

void MediaFeed::limitFrameRate(int framesPerSecond)
{
    std::lock_guard lock(m_mutex);
    // A little under the interval, so a source at exactly the rate is kept.
    m_frameInterval = framesPerSecond > 0 ? 900 / framesPerSecond : 0;
    m_frameRateLimit = std::max(framesPerSecond, 0);
}

int MediaFeed::frameRateLimit() const
{
    std::lock_guard lock(m_mutex);
    return m_frameRateLimit;
}

void MediaFeed::setPaused(bool paused)
{
    std::lock_guard lock(m_mutex);
    m_paused = paused;
}

void MediaFeed::pushFrame(const QImage &frame, qint64 capturedAt)
{
    if (frame.isNull()) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!m_appsrc || m_paused || (m_sinceFrame.isValid() && m_sinceFrame.elapsed() < m_frameInterval)) {
            return;
        }
        m_sinceFrame.start();
    }
    // BGRx in memory is what QImage calls RGB32 on a little-endian machine.
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    std::lock_guard lock(m_mutex);
    if (!m_appsrc) {
        return;
    }
    if (image.size() != m_frameSize) {
        m_frameSize = image.size();
        const auto caps = GstRef<GstCaps>::adopt(
            gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, image.width(),
                                "height", G_TYPE_INT, image.height(), "framerate", GST_TYPE_FRACTION, 0, 1, nullptr));
        gst_app_src_set_caps(GST_APP_SRC(m_appsrc.get()), caps.get());
    }
    const std::optional<quint64> takenAt = GStreamerToolkit::runningTimeOf(m_appsrc.get(), capturedAt);
    if (!takenAt) {
        return; // not playing yet, so nothing would be sent of it
    }
    // Later than the frame before, as an encoder takes its frames.
    const quint64 taken = std::max(*takenAt, m_lastFrameTime + 1);
    m_lastFrameTime = taken;
    GstBuffer *buffer = GStreamerToolkit::bufferOf(image);
    GST_BUFFER_PTS(buffer) = taken;
    gst_app_src_push_buffer(GST_APP_SRC(m_appsrc.get()), buffer);
}
