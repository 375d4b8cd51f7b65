#include "ui/kit/ShownSizeReport.h"

#include "platform/mediaroom/MediaVideoTrack.h"

#include <QQuickItem>
#include <QQuickWindow>

ShownSizeReport::~ShownSizeReport()
{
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
    if (!m_track) {
        return;
    }
    const QQuickWindow *window = m_view->window();
    const bool isShown = window && m_view->isVisible() && m_view->width() >= 1 && m_view->height() >= 1;
    const qreal ratio = window ? window->effectiveDevicePixelRatio() : 1.0;
    m_track->setShownSize(m_view, isShown ? (m_view->size() * ratio).toSize() : QSize());
}
