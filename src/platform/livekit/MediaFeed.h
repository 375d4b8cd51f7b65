#pragma once

#include "platform/livekit/SampleTimeline.h"
#include "platform/localmedia/GstRef.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QSize>

#include <mutex>

typedef struct _GstElement GstElement;

// The way into one sending pipeline of a peer connection: microphone chunks or
// video frames are pushed here from whichever thread produces them, and
// encoded by GStreamer. It outlives the pipeline safely: once the pipeline has
// stopped, pushes are simply dropped.
class MediaFeed
{
public:
    explicit MediaFeed(GstRef<GstElement> appsrc);
    ~MediaFeed();
    MediaFeed(const MediaFeed &) = delete;
    MediaFeed &operator=(const MediaFeed &) = delete;

    // 48 kHz, signed 16-bit little-endian, mono PCM, stamped by the samples
    // sent (SampleTimeline). Dropped until the pipeline plays.
    void pushAudio(const QByteArray &pcm);
    // Any size; the pipeline scales it to the size the track is sent at.
    // Frames that come sooner than the rate allows are dropped, and so are
    // those pushed before the pipeline plays. capturedAt: when the frame was
    // taken, in nanoseconds of the steady clock, which it is stamped with.
    void pushFrame(const QImage &frame, qint64 capturedAt);
    void limitFrameRate(int framesPerSecond);
    // 0 when no limit is set.
    int frameRateLimit() const;
    // Paused, frames are dropped here, before anything encodes them.
    void setPaused(bool paused);
    // Nothing is pushed any more, from any thread, once this returns.
    void close();

private:
    mutable std::mutex m_mutex;
    GstRef<GstElement> m_appsrc;
    SampleTimeline m_soundTimeline;
    QSize m_frameSize;
    QElapsedTimer m_sinceFrame;
    quint64 m_lastFrameTime = 0; // the running time the last frame was stamped with
    qint64 m_frameInterval = 0;
    int m_frameRateLimit = 0;
    bool m_paused = false;
};
