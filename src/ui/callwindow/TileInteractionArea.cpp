#include "ui/callwindow/TileInteractionArea.h"

#include "platform/windowing/DesktopWindow.h"
#include "ui/callwindow/DragEndReporting.h"
#include "ui/callwindow/TileAccessible.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QQuickWindow>

TileInteractionArea::TileInteractionArea(QQuickItem *parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptHoverEvents(true);
    setActiveFocusOnTab(true);
    TileAccessible::install();
}

void TileInteractionArea::setActions(TileActions *actions)
{
    if (actions != m_actions) {
        m_actions = actions;
        emit actionsChanged();
    }
}

void TileInteractionArea::setDiameter(qreal diameter)
{
    if (diameter != m_diameter) {
        m_diameter = diameter;
        emit diameterChanged();
    }
}

void TileInteractionArea::setYieldsDragToWindow(bool yields)
{
    if (yields != m_yieldsDragToWindow) {
        m_yieldsDragToWindow = yields;
        emit yieldsDragToWindowChanged();
    }
}

// A point on the circle counts as inside.
bool TileInteractionArea::contains(const QPointF &point) const
{
    const qreal radius = m_diameter / 2;
    const QPointF offset = point - QPointF(width() / 2, height() / 2);
    return QPointF::dotProduct(offset, offset) <= radius * radius;
}

void TileInteractionArea::runPrimaryAction()
{
    if (m_actions) {
        m_actions->runPrimaryAction();
    }
}

bool TileInteractionArea::hasMenu() const
{
    return m_actions && m_actions->hasMenu();
}

bool TileInteractionArea::openMenuAtAnchor()
{
    return openMenuAt(mapToGlobal(QPointF(0, 0)).toPoint());
}

bool TileInteractionArea::openMenuAt(QPoint globalPosition)
{
    if (!hasMenu() || !window()) {
        return false;
    }
    // Built anew each time, so it shows the call as it is now.
    QMenu *menu = m_menuHost.build(m_actions->menuItems());
    menu->popup(globalPosition);
    return true;
}

void TileInteractionArea::mousePressEvent(QMouseEvent *event)
{
    const bool asksForMenu = event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier));
    if (asksForMenu) {
        if (!hasMenu()) {
            event->ignore();
            return;
        }
        openMenuAt(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_press = Press {event->globalPosition(), window() ? window()->position() : QPoint(), false};
    event->accept();
}

void TileInteractionArea::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_press || !m_yieldsDragToWindow || !window()) {
        return;
    }
    const QPointF moved = event->globalPosition() - m_press->globalPosition;
    if (!m_press->isDrag && QPointF::dotProduct(moved, moved) > kDragThreshold * kDragThreshold) {
        m_press->isDrag = true;
        if (auto *reporting = dynamic_cast<DragEndReporting *>(window())) {
            reporting->windowDragWillBegin();
        }
        if (DesktopWindow::movesOnlyBySystem()) {
            // The compositor moves the window from here on and keeps the
            // rest of the press; no position the window sets would count.
            m_press.reset();
            window()->startSystemMove();
            return;
        }
        // The window may have moved since the press (a snap still
        // settling): the drag carries it on from where it stands now.
        m_press->windowPosition = window()->position();
    }
    if (m_press->isDrag) {
        window()->setPosition(m_press->windowPosition + moved.toPoint());
    }
}

void TileInteractionArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_press || event->button() != Qt::LeftButton) {
        return;
    }
    const Press press = *m_press;
    m_press.reset();
    if (press.isDrag) {
        if (auto *reporting = dynamic_cast<DragEndReporting *>(window())) {
            reporting->windowDragDidEnd();
        }
        return;
    }
    // In a dragged window any press that stayed put is a click; elsewhere the
    // release must still be on the bubble, as with any button.
    if (m_yieldsDragToWindow || contains(event->position())) {
        runPrimaryAction();
    }
}

void TileInteractionArea::mouseUngrabEvent()
{
    m_press.reset();
}

void TileInteractionArea::keyPressEvent(QKeyEvent *event)
{
    // The menu key and Shift+F10 are how this desktop asks for a menu.
    const bool isMenuKey = event->key() == Qt::Key_Menu
        || (event->key() == Qt::Key_F10 && event->modifiers().testFlag(Qt::ShiftModifier));
    if (isMenuKey) {
        event->setAccepted(openMenuAtAnchor());
        return;
    }
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!isReturn && event->key() != Qt::Key_Space) {
        event->ignore();
        return;
    }
    if (isReturn && event->modifiers().testFlag(Qt::ControlModifier)) {
        event->setAccepted(openMenuAtAnchor());
        return;
    }
    runPrimaryAction();
    event->accept();
}

void TileInteractionArea::hoverEnterEvent(QHoverEvent *event)
{
    setHovered(true);
    event->ignore();
}

void TileInteractionArea::hoverLeaveEvent(QHoverEvent *event)
{
    setHovered(false);
    event->ignore();
}

void TileInteractionArea::setHovered(bool isHovered)
{
    if (isHovered != m_isHovered) {
        m_isHovered = isHovered;
        emit isHoveredChanged();
    }
}
