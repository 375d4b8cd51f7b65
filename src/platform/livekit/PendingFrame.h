#pragma once

#include <QImage>

#include <mutex>
#include <utility>

// The newest decoded picture of one received video that the main thread has
// not taken yet. Each received video has its own, so a main thread that was
// busy finds every video's latest picture waiting when it comes back, and
// none of them stands behind the others' older ones; a picture that a newer
// one replaces before it was taken is dropped.
class PendingFrame
{
public:
    // From the decoding thread. True when the main thread must be asked to
    // take it: no earlier request is still waiting.
    bool put(QImage frame)
    {
        std::lock_guard lock(m_mutex);
        m_frame = std::move(frame);
        return !std::exchange(m_isAsked, true);
    }

    // On the main thread, answering a request.
    QImage take()
    {
        std::lock_guard lock(m_mutex);
        m_isAsked = false;
        return std::exchange(m_frame, QImage());
    }

private:
    std::mutex m_mutex;
    QImage m_frame;
    bool m_isAsked = false;
};
