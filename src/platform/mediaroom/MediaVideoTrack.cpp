/*
 * Takes frames on whatever thread captures them, passes each through the installed processor and
 * hands the result to the connected renderers. The mutex covers the id, the last size and the
 * processor, which other threads may touch meanwhile. The sizes reported by views lie outside it.
 */
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QMutexLocker>

#include <chrono>

MediaVideoTrack::MediaVideoTrack(QString name, MediaTrackSource source, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_source(source)
{
}

QString MediaVideoTrack::sid() const
{
    QMutexLocker lock(&m_mutex);
    return m_sid;
}

void MediaVideoTrack::setSid(const QString &sid)
{
    QMutexLocker lock(&m_mutex);
    m_sid = sid;
}

std::optional<QSize> MediaVideoTrack::dimensions() const
{
    QMutexLocker lock(&m_mutex);
    return m_dimensions;
}

void MediaVideoTrack::setFrameProcessor(FrameProcessor processor)
{
    QMutexLocker lock(&m_mutex);
    m_processor = std::move(processor);
}

qint64 MediaVideoTrack::steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MediaVideoTrack::pushFrame(const QImage &frame, std::optional<qint64> capturedAt)
{
    const qint64 taken = capturedAt.value_or(steadyNow());
    FrameProcessor processor;
    {
        QMutexLocker lock(&m_mutex);
        // The copy keeps this function alive for the frame even if another thread replaces it
        // meanwhile.
        processor = m_processor;
    }
    // The processor does its image work without the lock, so installing a new
    // one never waits for a frame.
    const QImage rendered = processor ? processor(frame) : frame;
    bool isResized = false;
    {
        QMutexLocker lock(&m_mutex);
        isResized = m_dimensions != rendered.size();
        m_dimensions = rendered.size();
    }
    // Emitted with the lock released: a directly connected slot may call dimensions(), which takes
    // the same non-recursive mutex.
    if (isResized) {
        emit dimensionsChanged(rendered.size());
    }
    emit frameRendered(rendered, taken);
}

void MediaVideoTrack::setShownSize(const QObject *view, QSize size)
{
    const QSize before = shownSize();
    if (size.isEmpty()) {
        m_shownSizes.remove(view);
    } else {
        m_shownSizes.insert(view, size);
    }
    const QSize after = shownSize();
    if (after != before) {
        emit shownSizeChanged(after);
    }
}

QSize MediaVideoTrack::shownSize() const
{
    QSize largest;
    // Width and height grow separately: views of 640x360 and 320x480 give 640x480, a size neither
    // of them has.
    for (const QSize &size : m_shownSizes) {
        largest = largest.expandedTo(size);
    }
    return largest;
}
