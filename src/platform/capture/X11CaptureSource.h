#pragma once

#include "platform/capture/CaptureSource.h"

#include <QHash>
#include <QList>
#include <QRect>

#include <functional>

struct xcb_connection_t;

// Screens and windows of an X11 desktop. The choice is offered by a chooser
// the application provides (its own picker view); screens come from Qt and
// windows from the window manager's client list, or, without a window
// manager, from the mapped top-level windows. Frames are read from the X
// server on a thread of the stream's own, 30 a second, with the pointer
// painted in where the server tells it (XFixes), as the server leaves it out
// of what it reads. A screen's frames hold every window on it, the
// application's own too: the server keeps nothing of what lies beneath them.
class X11CaptureSource : public CaptureSource
{
public:
    using Chooser = std::function<QCoro::Task<std::optional<CaptureTarget>>(QList<CaptureTarget> targets)>;

    // Windows smaller than this are panels, tray icons and the like, not
    // something to share.
    static constexpr QSize kSmallestWindow {80, 60};
    // The most a target's picture in the picker measures.
    static constexpr QSize kThumbnailBound {160, 100};

    // display: none for the one in DISPLAY.
    explicit X11CaptureSource(Chooser chooser, const QByteArray &display = {});
    ~X11CaptureSource() override;

    // Whether the X server answered.
    bool isAvailable() const;
    // Every screen, then every window with a title, as they are now; none
    // of this program's own windows, nor any too small to share. Without
    // their pictures.
    QList<CaptureTarget> targets();
    // The targets with their pictures, read on a thread and an X connection
    // of their own, one picture at a time, each scaled down as it is read.
    QCoro::Task<QList<CaptureTarget>> pictured(QList<CaptureTarget> targets) const;

    QCoro::Task<std::optional<CaptureTarget>> pick() override;
    std::unique_ptr<CaptureStream> stream(const CaptureTarget &target) override;

private:
    QList<CaptureTarget> screens();
    QList<CaptureTarget> windows();

    Chooser m_chooser;
    QByteArray m_display;
    xcb_connection_t *m_connection = nullptr;
    // The pixel rectangle of each screen offered, by target id.
    QHash<QString, QRect> m_screenRects;
};
