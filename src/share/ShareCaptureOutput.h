#pragma once

#include "platform/capture/CaptureSource.h"
#include "platform/mediaroom/MediaVideoTrack.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// One capture attempt of the screen-share publisher: its stream, the track
// the frames go into and the latch that tells when the first one arrived.
// Frames and the outside stop may come on any thread; everything they cause
// reaches the main thread as a queued signal of this object, so nothing
// arrives once it is gone.
class ShareCaptureOutput : public QObject
{
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    ShareCaptureOutput(const QString &trackName, std::unique_ptr<CaptureStream> stream, quint64 generation);
    ~ShareCaptureOutput() override;

    const QUuid &id() const { return m_id; }
    quint64 generation() const { return m_generation; }
    MediaVideoTrack *track() const { return m_track.get(); }
    // Throws CaptureError when the capture cannot begin or was dropped.
    QCoro::Task<> startStream();
    // Never fails.
    QCoro::Task<> stopStream();
    // Destroys the stream at once: its source is going away.
    void dropStream() { m_stream.reset(); }
    // Set once the track is published.
    std::optional<QString> shareId;

    // True once a frame arrived; false when the time ran out first or the
    // attempt was abandoned. The stream must have been started.
    static QCoro::Task<bool> firstFrame(std::shared_ptr<ShareCaptureOutput> output, Sleep sleep,
                                        std::chrono::milliseconds timeLimit);
    // Whoever waits for the first frame stops waiting.
    void abandon();

signals:
    // Whoever waits for the first frame may look again.
    void settled();
    void stoppedOutside(const QString &reason);

private:
    static QCoro::Task<> expireAfter(std::weak_ptr<ShareCaptureOutput> output, Sleep sleep,
                                     std::chrono::milliseconds timeLimit);
    // Callable from any thread.
    void openGate();
    void settleLater();

    const QUuid m_id = QUuid::createUuid();
    const quint64 m_generation;
    std::atomic<bool> m_isOpen = false;
    bool m_isOver = false; // timed out or abandoned
    std::unique_ptr<MediaVideoTrack> m_track;
    // Last, so it goes first: once it is destroyed no frame touches the rest.
    std::unique_ptr<CaptureStream> m_stream;
};
