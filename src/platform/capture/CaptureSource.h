#pragma once

#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// What the user chose to share.
struct CaptureTarget
{
    enum class Kind { screen, window };

    Kind kind = Kind::screen;
    QString id {}; // the source's own handle for it
    QString title {};
    QSize size {}; // in points
    double scale = 1.0; // pixels per point
    // The display's number when a whole display is shared and it can be told.
    std::optional<quint32> displayId {};
    // A small picture of it as it was offered; null where the source has
    // none.
    QImage thumbnail {};

    QSize pixelSize() const { return QSize(int(size.width() * scale), int(size.height() * scale)); }

    bool operator==(const CaptureTarget &) const = default;
};

// Why a picker or a capture could not start.
class CaptureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One running capture of a chosen target. Frames and the outside stop may
// arrive on any thread; the handlers are set before start and stay until the
// stream is destroyed, after which neither is called.
class CaptureStream
{
public:
    using FrameHandler = std::function<void(const QImage &frame)>;
    // The system or the user ended the capture outside the application.
    using StopHandler = std::function<void(const QString &reason)>;

    virtual ~CaptureStream() = default;

    // Throws CaptureError when the capture cannot begin.
    virtual QCoro::Task<> start() = 0;
    // Never fails; stopping twice is harmless.
    virtual QCoro::Task<> stop() = 0;

    FrameHandler onFrame;
    StopHandler onStopped;
};

// Where screens and windows are chosen and captured on this desktop.
class CaptureSource
{
public:
    // Capture is kept to this many frames a second.
    static constexpr int kFramesPerSecond = 30;

    virtual ~CaptureSource() = default;

    // Shows the choice to the user. None: the user cancelled. Throws
    // CaptureError when no choice can be shown.
    virtual QCoro::Task<std::optional<CaptureTarget>> pick() = 0;
    // A stream of the target's frames at its native pixel size, not yet
    // started.
    virtual std::unique_ptr<CaptureStream> stream(const CaptureTarget &target) = 0;
    // A choice that no stream will take: whatever it holds open for the
    // capture (a portal's screen cast) ends now.
    virtual void release(const CaptureTarget &target) { Q_UNUSED(target); }
};
