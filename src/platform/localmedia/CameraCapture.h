#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

class MediaPipeline;
class MediaVideoTrack;

// One opened camera: a pipeline from its source to upright frames of the
// announced size, pushed into its own video track on the capture thread.
class CameraCapture : public QObject
{
    Q_OBJECT

public:
    // source: the launch line of the device's source. Throws MediaRoomError
    // when the pipeline cannot be built or started.
    CameraCapture(const QString &source, QSize size, int frameRate);
    // Stops capturing before the track goes, so no frame is pushed into it
    // after.
    ~CameraCapture() override;

    MediaVideoTrack *track() const { return m_track.get(); }
    bool hasDelivered() const { return m_delivered.load(); }

signals:
    // On the main thread, once.
    void failed(const QString &reason);

private:
    static int newSample(struct _GstAppSink *sink, void *self);
    void deliver(struct _GstSample *sample);
    void failLater(const QString &reason);

    const QSize m_size;
    std::unique_ptr<MediaVideoTrack> m_track;
    std::atomic<bool> m_delivered = false;
    std::atomic<bool> m_hasFailed = false;
    std::unique_ptr<MediaPipeline> m_pipeline; // last: it stops first
};
