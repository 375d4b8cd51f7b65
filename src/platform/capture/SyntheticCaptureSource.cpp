/*
 * Plays back scripted captures: pick() takes the queued choices in order, and each stream enters
 * itself in its source's list when made and leaves it when destroyed. A stream keeps a plain
 * pointer to its source, so the source must outlive its streams. Frames come only through
 * deliverFrame(), which start() calls once itself when the source says so.
 */
#include "platform/capture/SyntheticCaptureSource.h"

#include <QPainter>

SyntheticCaptureSource::Stream::Stream(CaptureTarget target, SyntheticCaptureSource *source)
    : m_target(std::move(target))
    , m_source(source)
{
    m_source->m_streams.append(this);
}

SyntheticCaptureSource::Stream::~Stream()
{
    m_source->m_streams.removeOne(this);
}

QCoro::Task<> SyntheticCaptureSource::Stream::start()
{
    if (!m_source->startFailure.isEmpty()) {
        throw CaptureError(m_source->startFailure.toStdString());
    }
    m_isRunning = true;
    if (m_source->deliversFirstFrameOnStart) {
        deliverFrame();
    }
    co_return;
}

QCoro::Task<> SyntheticCaptureSource::Stream::stop()
{
    m_isRunning = false;
    co_return;
}

void SyntheticCaptureSource::Stream::deliverFrame()
{
    if (m_isRunning && onFrame) {
        onFrame(pattern(m_target.pixelSize(), m_frameNumber++));
    }
}

void SyntheticCaptureSource::Stream::stopFromOutside(const QString &reason)
{
    // Cleared before the callback, which then finds isRunning() false.
    m_isRunning = false;
    if (onStopped) {
        onStopped(reason);
    }
}

// The square's side is a quarter of the shorter edge, and its place wraps before it would leave
// the frame. An empty size becomes 16 by 9: side 2, 14 steps, so frame 3 draws at x 6 and frame 7
// at 0 again.
QImage SyntheticCaptureSource::pattern(QSize size, int frameNumber, QColor colour)
{
    QImage frame(size.isEmpty() ? QSize(16, 9) : size, QImage::Format_RGB32);
    frame.fill(colour);
    QPainter painter(&frame);
    const int side = std::max(1, std::min(frame.width(), frame.height()) / 4);
    const int steps = std::max(1, frame.width() - side);
    painter.fillRect((frameNumber * side) % steps, 0, side, side, colour.lighter(160));
    return frame;
}

QCoro::Task<std::optional<CaptureTarget>> SyntheticCaptureSource::pick()
{
    ++m_pickCount;
    if (m_choices.isEmpty()) {
        co_return std::nullopt;
    }
    const Choice choice = m_choices.takeFirst();
    if (choice.fails) {
        throw CaptureError("the picker is not available");
    }
    co_return choice.target;
}

std::unique_ptr<CaptureStream> SyntheticCaptureSource::stream(const CaptureTarget &target)
{
    return std::make_unique<Stream>(target, this);
}
