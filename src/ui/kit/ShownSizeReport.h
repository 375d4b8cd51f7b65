#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>

class MediaVideoTrack;
class QQuickItem;
class QQuickWindow;

// Tells a video track how large one view draws it: the view's size in pixels
// while it is visible on screen (within its window and within every ancestor
// that clips it, such as a list scrolled past it) in a window that is shown
// and not minimised, nothing otherwise, so the call receives no more picture
// than is shown. The view calls update() whenever its geometry, visibility
// or window changes; the window's own showing, hiding and resizing and the
// moves of the view's ancestors are followed here.
class ShownSizeReport
{
public:
    explicit ShownSizeReport(const QQuickItem *view)
        : m_view(view)
    {
    }
    ~ShownSizeReport();
    ShownSizeReport(const ShownSizeReport &) = delete;
    ShownSizeReport &operator=(const ShownSizeReport &) = delete;

    // Withdraws from the track followed before.
    void follow(MediaVideoTrack *track);
    void update();

private:
    bool isOnScreen(const QQuickWindow *window) const;
    void watchWindow(QQuickWindow *window);
    void watchAncestors();

    const QQuickItem *m_view;
    QPointer<MediaVideoTrack> m_track;
    QPointer<QQuickWindow> m_watchedWindow;
    QList<QMetaObject::Connection> m_windowChanges;
    QList<QPointer<QQuickItem>> m_watchedAncestors;
    QList<QMetaObject::Connection> m_ancestorChanges;
};
