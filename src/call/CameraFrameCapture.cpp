#include "call/CameraFrameCapture.h"

#include <QObject>

#include <QCoroSignal>

#include <memory>

namespace {

// Keeps the first result, a frame or the time-out's nothing, and ignores
// everything after it. Frames pushed on a capture thread reach it queued, on
// the thread it lives on.
class FrameSink : public QObject
{
    Q_OBJECT

public:
    explicit FrameSink(bool mirrored)
        : m_mirrored(mirrored)
    {
    }

    bool isFinished() const { return m_isFinished; }
    const QImage &image() const { return m_image; }

    void render(const QImage &frame) { finish(m_mirrored ? frame.mirrored(true, false) : frame); }

    void finish(const QImage &image)
    {
        if (m_isFinished) {
            return;
        }
        m_isFinished = true;
        m_image = image;
        emit finished();
    }

signals:
    void finished();

private:
    const bool m_mirrored;
    bool m_isFinished = false;
    QImage m_image;
};

QCoro::Task<> timeOut(QPointer<FrameSink> sink, Sleeper sleep, std::chrono::milliseconds timeout)
{
    QCoro::Task<> waiting = sleep(timeout);
    co_await std::move(waiting);
    if (sink) {
        sink->finish({});
    }
}

} // namespace

QCoro::Task<QImage> CameraFrameCapture::firstFrame(QPointer<MediaVideoTrack> track, bool mirrored,
                                                   std::chrono::milliseconds timeout, Sleeper sleep)
{
    if (!track) {
        co_return QImage();
    }
    const auto sink = std::make_unique<FrameSink>(mirrored);
    QObject::connect(track, &MediaVideoTrack::frameRendered, sink.get(), &FrameSink::render);
    // A track that goes away delivers no frame: end at once rather than wait.
    QObject::connect(track, &QObject::destroyed, sink.get(), [sink = sink.get()] { sink->finish({}); });
    timeOut(sink.get(), sleep, timeout);
    if (!sink->isFinished()) {
        co_await qCoro(sink.get(), &FrameSink::finished);
    }
    QImage image = sink->image();
    co_return image;
}

#include "CameraFrameCapture.moc"
