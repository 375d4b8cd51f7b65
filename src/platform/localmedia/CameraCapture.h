#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <memory>

class MediaPipeline;
class MediaVideoTrack;

// One opened camera: a pipeline from its source to upright frames of the
// announced size, pushed into its own video track on the capture thread.
class CameraCapture : public QObject
{
    Q_OBJECT

public:
    // source: the launch line of the device's source. firstFrameBound: how
    // long it may show nothing before it counts as a camera that does not
    // work. Throws MediaRoomError when the pipeline cannot be built or started.
    CameraCapture(const QString &source, QSize size, int frameRate, std::chrono::milliseconds firstFrameBound);
    // Stops capturing before the track goes, so no frame is pushed into it
    // after.
    ~CameraCapture() override;

    MediaVideoTrack *track() const { return m_track.get(); }
    bool hasDelivered() const { return m_delivered.load(); }
    // Why the camera does not work; empty while it does.
    const QString &failure() const { return m_failure; }
    // Stops capturing at once and frees this object on a later turn, ending
    // a wait for the first frame there first: the opening is given up. A wait
    // is never resumed inside the caller, which may be tearing down.
    void close();

    // Awaits the first frame, the camera failing first (failure() says why),
    // its showing nothing in time, or the opening being given up; one waiter
    // at a time. The waiter resumes on a turn of the event loop of its own,
    // and may close this object then.
    struct Settling
    {
        CameraCapture *capture;
        bool await_ready() const noexcept { return capture->m_isSettled; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { capture->m_waiting = waiting; }
        void await_resume() const noexcept { }
    };
    Settling settling() { return Settling {this}; }

signals:
    // On the main thread, once, for a camera that failed after it settled.
    void failed(const QString &reason);

private:
    void deliver(struct _GstSample *sample, struct _GstElement *sink);
    void failLater(const QString &reason);
    void fail(const QString &reason);
    void settle();

    const QSize m_size;
    QString m_failure;
    bool m_isSettled = false;
    bool m_isClosing = false;
    std::coroutine_handle<> m_waiting;
    QTimer m_firstFrameBound;
    std::unique_ptr<MediaVideoTrack> m_track;
    std::atomic<bool> m_delivered = false;
    std::atomic<bool> m_hasFailed = false;
    std::unique_ptr<MediaPipeline> m_pipeline; // last: it stops first
};
