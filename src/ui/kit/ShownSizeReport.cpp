#include "ui/kit/ShownSizeReport.h"

#include "platform/mediaroom/MediaVideoTrack.h"

#include <QQuickItem>
#include <QQuickWindow>

ShownSizeReport::~ShownSizeReport()
{
    QObject::disconnect(m_windowVisibility);
    follow(nullptr);
}

void ShownSizeReport::follow(MediaVideoTrack *track)
{
    if (track == m_track) {
        return;
    }
    if (m_track) {
        m_track->setShownSize(m_view, {});
    }
    m_track = track;
    update();
}

void ShownSizeReport::update()
{
    QQuickWindow *window = m_view->window();
    watchWindow(window);
    if (!m_track) {
        return;
    }
    const bool isWindowShown = window && window->isVisible() && window->visibility() != QWindow::Minimized;
    const bool isShown = isWindowShown && m_view->isVisible() && m_view->width() >= 1 && m_view->height() >= 1;
    const qreal ratio = window ? window->effectiveDevicePixelRatio() : 1.0;
    m_track->setShownSize(m_view, isShown ? (m_view->size() * ratio).toSize() : QSize());
}

// A minimised or hidden window changes nothing in its items, so the item
// hears of it only through its window.
void ShownSizeReport::watchWindow(QQuickWindow *window)
{
    if (window == m_watchedWindow) {
        return;
    }
    QObject::disconnect(m_windowVisibility);
    m_watchedWindow = window;
    if (window) {
        m_windowVisibility = QObject::connect(window, &QWindow::visibilityChanged, m_view, [this] { update(); });
    }
}
