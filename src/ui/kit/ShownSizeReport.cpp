/*
 * Turns the state of a view, its window and its ancestors into one size for the followed track.
 * Each trigger, whether a call of update() or a signal from a watched object, runs the whole of
 * update(), which first renews the connections and then works out the size afresh. The connections
 * have the view as their context object but capture this report, so the destructor has to cut them
 * itself.
 */
#include "ui/kit/ShownSizeReport.h"

#include "platform/mediaroom/MediaVideoTrack.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace {

void disconnectAll(QList<QMetaObject::Connection> &connections)
{
    for (const QMetaObject::Connection &connection : std::as_const(connections)) {
        QObject::disconnect(connection);
    }
    connections.clear();
}

} // namespace

ShownSizeReport::~ShownSizeReport()
{
    disconnectAll(m_windowChanges);
    disconnectAll(m_ancestorChanges);
    follow(nullptr);
}

void ShownSizeReport::follow(MediaVideoTrack *track)
{
    // A track that was destroyed reads as null through the QPointer, so following null after that
    // returns here with nothing to withdraw.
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
    // Both watches come before the check for a track, so they keep to the current window and
    // ancestors even while none is followed.
    watchWindow(window);
    watchAncestors();
    if (!m_track) {
        return;
    }
    // Item sizes are logical, the reported size is in device pixels: a view of 320 × 180 at a
    // ratio of 1.5 reports 480 × 270.
    const qreal ratio = window ? window->effectiveDevicePixelRatio() : 1.0;
    m_track->setShownSize(m_view, isOnScreen(window) ? (m_view->size() * ratio).toSize() : QSize());
}

// A view counts whole while any of it is on screen, as a picture partly
// scrolled into view is drawn at its full size.
bool ShownSizeReport::isOnScreen(const QQuickWindow *window) const
{
    if (!window || !window->isVisible() || window->visibility() == QWindow::Minimized || !m_view->isVisible()
        || m_view->width() < 1 || m_view->height() < 1) {
        return false;
    }
    // Starts from the whole window and shrinks by each clipping ancestor, all in scene
    // coordinates. In a window 600 high with a clipping list from y 100 to 400, a view from y 420
    // to 500 is inside the window but outside what is left, so it does not count.
    QRectF seen(QPointF(0, 0), window->size());
    for (const QQuickItem *ancestor = m_view->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->clip()) {
            seen = seen.intersected(ancestor->mapRectToScene(QRectF(QPointF(0, 0), ancestor->size())));
        }
    }
    return seen.intersects(m_view->mapRectToScene(QRectF(QPointF(0, 0), m_view->size())));
}

// A minimised, hidden or resized window changes nothing in its items, so the
// item hears of it only through its window.
void ShownSizeReport::watchWindow(QQuickWindow *window)
{
    if (window == m_watchedWindow) {
        return;
    }
    disconnectAll(m_windowChanges);
    m_watchedWindow = window;
    if (window) {
        const auto again = [this] { update(); };
        m_windowChanges << QObject::connect(window, &QWindow::visibilityChanged, m_view, again)
                        << QObject::connect(window, &QWindow::widthChanged, m_view, again)
                        << QObject::connect(window, &QWindow::heightChanged, m_view, again);
    }
}

// A list scrolled, or a panel slid, moves an ancestor and not the view.
void ShownSizeReport::watchAncestors()
{
    QList<QPointer<QQuickItem>> ancestors;
    for (QQuickItem *ancestor = m_view->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        ancestors << ancestor;
    }
    // Equal lists mean the same chain in the same order, so a mere move keeps its connections. An
    // ancestor destroyed since then reads as null and makes the lists differ.
    if (ancestors == m_watchedAncestors) {
        return;
    }
    disconnectAll(m_ancestorChanges);
    m_watchedAncestors = ancestors;
    const auto again = [this] { update(); };
    for (QQuickItem *ancestor : std::as_const(ancestors)) {
        // A new parent anywhere up the chain changes which items must be watched; update() then
        // rebuilds the list.
        m_ancestorChanges << QObject::connect(ancestor, &QQuickItem::xChanged, m_view, again)
                          << QObject::connect(ancestor, &QQuickItem::yChanged, m_view, again)
                          << QObject::connect(ancestor, &QQuickItem::widthChanged, m_view, again)
                          << QObject::connect(ancestor, &QQuickItem::heightChanged, m_view, again)
                          << QObject::connect(ancestor, &QQuickItem::clipChanged, m_view, again)
                          << QObject::connect(ancestor, &QQuickItem::parentChanged, m_view, again);
    }
}
