#pragma once

#include <QPointer>

class MediaVideoTrack;
class QQuickItem;

// Tells a video track how large one view draws it: the view's size in pixels
// while it is visible in a window, nothing otherwise, so the call receives
// no more picture than is shown. The view calls update() whenever its
// geometry, visibility or window changes.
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
    const QQuickItem *m_view;
    QPointer<MediaVideoTrack> m_track;
};
