#pragma once

#include "platform/capture/CaptureSource.h"

#include <QColor>
#include <QList>
#include <QPointer>

// A capture source that captures nothing real: it answers the picker with
// the choices queued up for it and its streams deliver frames of a known
// pattern when told to. Used by tests and the local try-out.
class SyntheticCaptureSource : public CaptureSource
{
public:
    // What the next pick() gives: a target, a cancel (none) or a failure.
    struct Choice
    {
        std::optional<CaptureTarget> target {};
        bool fails = false;
    };

    class Stream : public CaptureStream
    {
    public:
        explicit Stream(CaptureTarget target, SyntheticCaptureSource *source);
        ~Stream() override;

        QCoro::Task<> start() override;
        QCoro::Task<> stop() override;

        const CaptureTarget &target() const { return m_target; }
        bool isRunning() const { return m_isRunning; }
        // A frame of the pattern; nothing while the stream is not running.
        void deliverFrame();
        // The capture ends as if the system stopped it.
        void stopFromOutside(const QString &reason);

    private:
        CaptureTarget m_target;
        SyntheticCaptureSource *m_source;
        bool m_isRunning = false;
        int m_frameNumber = 0;
    };

    // The picture every frame shows: the target's pixel size filled with
    // colour, with a lighter square whose place moves with each frame.
    static QImage pattern(QSize size, int frameNumber, QColor colour = QColor(0x20, 0x60, 0xc0));

    void queueChoice(Choice choice) { m_choices.append(std::move(choice)); }
    // Starting a stream fails with this text instead; empty: it starts.
    QString startFailure;
    // A started stream delivers its first frame at once.
    bool deliversFirstFrameOnStart = true;

    // The streams made and not yet destroyed, in order of making.
    const QList<Stream *> &streams() const { return m_streams; }
    int pickCount() const { return m_pickCount; }
    // The choices let go of without a stream, in order.
    const QList<CaptureTarget> &released() const { return m_released; }

    QCoro::Task<std::optional<CaptureTarget>> pick() override;
    std::unique_ptr<CaptureStream> stream(const CaptureTarget &target) override;
    void release(const CaptureTarget &target) override { m_released.append(target); }

private:
    QList<Choice> m_choices;
    QList<Stream *> m_streams;
    QList<CaptureTarget> m_released;
    int m_pickCount = 0;
};
