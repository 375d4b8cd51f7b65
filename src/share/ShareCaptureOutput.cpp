/*
 * Feeds the frames of one capture stream into a video track and lets a coroutine wait for the
 * first of them. The frame callback opens an atomic latch, while abandon() or the timer marks the
 * attempt as over; both queue the settled signal, on which firstFrame() reads the two flags again.
 * Frames come only after startStream(), so that call belongs before the wait.
 */
#include "share/ShareCaptureOutput.h"

#include <QCoroSignal>
#include <QMetaObject>

ShareCaptureOutput::ShareCaptureOutput(const QString &trackName, std::unique_ptr<CaptureStream> stream,
                                       quint64 generation)
    : m_generation(generation)
    , m_track(std::make_unique<MediaVideoTrack>(trackName, MediaTrackSource::screenShare))
    , m_stream(std::move(stream))
{
    // Without a stream no callbacks are set: startStream() throws and stopStream() does nothing.
    if (!m_stream) {
        return;
    }
    MediaVideoTrack *track = m_track.get();
    m_stream->onFrame = [this, track](const QImage &frame) {
        track->pushFrame(frame);
        openGate();
    };
    m_stream->onStopped = [this](const QString &reason) {
        QMetaObject::invokeMethod(
            this, [this, reason] { emit stoppedOutside(reason); }, Qt::QueuedConnection);
    };
}

ShareCaptureOutput::~ShareCaptureOutput() = default;

QCoro::Task<> ShareCaptureOutput::startStream()
{
    if (!m_stream) {
        throw CaptureError("the capture was dropped");
    }
    co_await m_stream->start();
}

QCoro::Task<> ShareCaptureOutput::stopStream()
{
    if (m_stream) {
        co_await m_stream->stop();
    }
}

void ShareCaptureOutput::openGate()
{
    // exchange() returns the earlier value, so of all frames only the first queues the signal.
    if (!m_isOpen.exchange(true)) {
        settleLater();
    }
}

void ShareCaptureOutput::abandon()
{
    m_isOver = true;
    settleLater();
}

// Always on a later turn of the main thread's loop, so a waiter that has just
// looked and found the gate shut still hears of it.
void ShareCaptureOutput::settleLater()
{
    QMetaObject::invokeMethod(
        this, [this] { emit settled(); }, Qt::QueuedConnection);
}

QCoro::Task<bool> ShareCaptureOutput::firstFrame(std::shared_ptr<ShareCaptureOutput> output, Sleep sleep,
                                                 std::chrono::milliseconds timeLimit)
{
    if (!output->m_isOpen) {
        expireAfter(output, std::move(sleep), timeLimit);
    }
    while (!output->m_isOpen && !output->m_isOver) {
        co_await qCoro(output.get(), &ShareCaptureOutput::settled);
    }
    // An attempt abandoned after its first frame still gives false.
    co_return output->m_isOpen && !output->m_isOver;
}

QCoro::Task<> ShareCaptureOutput::expireAfter(std::weak_ptr<ShareCaptureOutput> output, Sleep sleep,
                                              std::chrono::milliseconds timeLimit)
{
    // Only a weak pointer is held during the sleep, so a running timer does not keep a finished
    // attempt alive.
    co_await sleep(timeLimit);
    if (const std::shared_ptr<ShareCaptureOutput> waiting = output.lock(); waiting && !waiting->m_isOpen) {
        waiting->abandon();
    }
}
