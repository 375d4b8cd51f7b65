// GStreamer before Qt: GLib's headers use the word Qt defines as a keyword.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "platform/localmedia/MicrophoneCapture.h"

#include "platform/localmedia/AudioThreadPriority.h"
#include "platform/localmedia/GStreamerCallbacks.h"
#include "platform/localmedia/GstRefTraits.h"
#include "platform/localmedia/MediaPipeline.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace {

using SharedConsumers = std::shared_ptr<MicrophoneConsumers>;

GstFlowReturn deliverMicrophoneSample(GstAppSink *sink, gpointer consumers)
{
    const auto sample = GstRef<GstSample>::adopt(gst_app_sink_pull_sample(sink));
    if (!sample) {
        return GST_FLOW_EOS;
    }
    GstBuffer *buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const QByteArray pcm(reinterpret_cast<const char *>(map.data), qsizetype(map.size));
        gst_buffer_unmap(buffer, &map);
        GStreamerToolkit::held<SharedConsumers>(consumers)->deliver(pcm);
    }
    return GST_FLOW_OK;
}

} // namespace

int MicrophoneConsumers::add(Consumer consumer)
{
    QMutexLocker lock(&m_mutex);
    m_consumers.insert(++m_lastHandle, std::move(consumer));
    return m_lastHandle;
}

void MicrophoneConsumers::remove(int handle)
{
    QMutexLocker lock(&m_mutex);
    m_consumers.remove(handle);
}

void MicrophoneConsumers::deliver(const QByteArray &pcm)
{
    if (m_muted.load()) {
        return;
    }
    QMutexLocker lock(&m_mutex);
    for (const Consumer &consumer : std::as_const(m_consumers)) {
        consumer(pcm);
    }
}

MicrophoneCapture::MicrophoneCapture(const QString &source, const QString &echoProbe,
                                     const MediaRoomOptions::AudioCapture &processing,
                                     std::shared_ptr<MicrophoneConsumers> consumers,
                                     std::chrono::milliseconds openingBound)
{
    const auto onOff = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    // Without anything played there is no echo to cancel, and the canceller
    // would not start without the probe it listens to: GStreamer 1.22's
    // webrtcdsp looks its probe up by name once, as it starts, and fails to
    // start when there is none yet.
    const QString echo = echoProbe.isEmpty() || !processing.echoCancellation
        ? QStringLiteral("echo-cancel=false")
        : QStringLiteral("echo-cancel=true probe=%1").arg(echoProbe);
    const QString line = QStringLiteral("%1 ! audioconvert ! audioresample ! "
                                        "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved ! "
                                        "webrtcdsp %2 noise-suppression=%3 gain-control=%4 high-pass-filter=%5 ! "
                                        "appsink name=pcm sync=false max-buffers=50 drop=true")
                             .arg(source, echo, onOff(processing.noiseSuppression), onOff(processing.autoGainControl),
                                  onOff(processing.highPassFilter));
    m_pipeline = std::make_unique<MediaPipeline>(line);
    // Both come from the bus watch on the main thread.
    m_pipeline->onPlaying([this] {
        AudioThreadPriority::raiseSoundServerThreads();
        settle({});
    });
    m_pipeline->onFailure([this](const QString &reason) {
        if (!m_isSettled) {
            settle(reason);
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, reason] { emit failed(reason); }, Qt::QueuedConnection);
    });
    // The pipeline stops in the background and may deliver after this object
    // is gone: the sink holds the consumers until it no longer calls them.
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = deliverMicrophoneSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(m_pipeline->element("pcm")), &callbacks,
                               GStreamerToolkit::hold(std::move(consumers)),
                               GStreamerToolkit::release<SharedConsumers>);
    m_openingBound.setSingleShot(true);
    connect(&m_openingBound, &QTimer::timeout, this,
            [this] { settle(QStringLiteral("the sound system did not answer in time")); });
    m_openingBound.start(openingBound);
    m_pipeline->raiseStreamingThreads();
    m_pipeline->playInBackground();
}

MicrophoneCapture::~MicrophoneCapture() = default;

void MicrophoneCapture::close()
{
    m_pipeline.reset();
    deleteLater();
    settle(QStringLiteral("it was turned off"));
}

void MicrophoneCapture::settle(const QString &failure)
{
    if (std::exchange(m_isSettled, true)) {
        return;
    }
    m_openingBound.stop();
    m_failure = failure;
    // Last: the waiter may close this object.
    emit settled();
}
