#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// screenShareAudio is the sound that comes with a shared screen: audio, yet
// never anybody's microphone.
enum class MediaTrackSource { microphone, camera, screenShare, screenShareAudio };

// The frames of one video track. Whatever captures pushes upright frames in
// (the camera, a screen capture, a test); renderers connect to frameRendered.
// A frame processor, installed on the own camera track, may change each frame
// before anyone sees it, so renderers and the call get the same picture.
class MediaVideoTrack : public QObject
{
    Q_OBJECT

public:
    using FrameProcessor = std::function<QImage(const QImage &frame)>;

    MediaVideoTrack(QString name, MediaTrackSource source, QObject *parent = nullptr);

    const QString &name() const { return m_name; }
    MediaTrackSource source() const { return m_source; }

    // The server's id, given by the room when it publishes the track; empty
    // before that.
    QString sid() const;
    void setSid(const QString &sid);

    // The size of the last frame; none before the first.
    std::optional<QSize> dimensions() const;

    void setFrameProcessor(FrameProcessor processor);

    // How large the views showing this track draw it, in pixels, so a room
    // can ask the server for no more than that. Each view reports its own
    // size and an empty one when it hides or goes; the largest counts, and
    // it is empty while no view shows the track. Main thread only.
    void setShownSize(const QObject *view, QSize size);
    QSize shownSize() const;

    // Callable from any thread: the processor runs, and frameRendered is
    // emitted, on the calling thread. capturedAt: when the frame was taken,
    // in nanoseconds of the steady clock; none for now.
    void pushFrame(const QImage &frame, std::optional<qint64> capturedAt = std::nullopt);

    // Now, in nanoseconds of the steady clock.
    static qint64 steadyNow();

signals:
    // capturedAt: as pushed, before the processor's work, so that a picture
    // is sent with the time it was taken however long its processing took.
    void frameRendered(const QImage &frame, qint64 capturedAt);
    // The first frame's size, and every later change of it; on the pushing
    // thread.
    void dimensionsChanged(QSize size);
    void shownSizeChanged(QSize size);

private:
    const QString m_name;
    const MediaTrackSource m_source;
    mutable QMutex m_mutex; // guards the three below, shared with the capturing thread
    QString m_sid;
    std::optional<QSize> m_dimensions;
    FrameProcessor m_processor;
    QHash<const QObject *, QSize> m_shownSizes; // main thread only
};
