/*
 * Confines Tab navigation by filtering the key presses of a window. Each trap joins a shared list
 * when constructed; once its component is complete it notes the window and the item holding focus,
 * then installs itself as a filter. The newest trap of the window answers Tab, and moveFocus()
 * walks Qt's focus chain to the next usable item under the trap's parent. Destruction takes the
 * trap off the list and hands focus back.
 */
#include "ui/kit/FocusTrap.h"

#include <QKeyEvent>
#include <QList>
#include <QQuickWindow>

namespace {

// Every trap alive, oldest first.
QList<FocusTrap *> &liveTraps()
{
    static QList<FocusTrap *> traps;
    return traps;
}

// A focus chain is a ring; a scope with nothing focusable never finds one.
constexpr int kLongestChain = 1000;

} // namespace

FocusTrap::FocusTrap(QQuickItem *parent)
    : QQuickItem(parent)
{
    liveTraps().append(this);
}

FocusTrap::~FocusTrap()
{
    liveTraps().removeAll(this);
    // Both pointers are QPointers and read as null once their object is gone, so an opener deleted
    // meanwhile is skipped.
    if (m_opener && m_opener->window() && m_opener->isVisible()) {
        m_opener->forceActiveFocus(Qt::OtherFocusReason);
    }
}

void FocusTrap::componentComplete()
{
    QQuickItem::componentComplete();
    m_window = window();
    if (m_window) {
        // A dialog should take focus after this point, or its own item would be recorded as the
        // opener.
        m_opener = m_window->activeFocusItem();
        m_window->installEventFilter(this);
    }
}

bool FocusTrap::isNewestOfItsWindow() const
{
    const QList<FocusTrap *> &traps = liveTraps();
    // Searching from the back finds the newest first; traps of other windows are passed over.
    for (auto trap = traps.crbegin(); trap != traps.crend(); ++trap) {
        if ((*trap)->m_window == m_window) {
            return *trap == this;
        }
    }
    return false;
}

bool FocusTrap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::KeyPress || !isNewestOfItsWindow()) {
        return false;
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    // Combinations such as Ctrl+Tab go on to whoever else handles them.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        return false;
    }
    // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier.
    if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier))) {
        return moveFocus(false);
    }
    if (key->key() == Qt::Key_Tab) {
        return moveFocus(true);
    }
    return false;
}

bool FocusTrap::moveFocus(bool forward)
{
    QQuickItem *scope = parentItem();
    if (!scope) {
        return false;
    }
    QQuickItem *from = m_window->activeFocusItem();
    // isAncestorOf() is false for the scope itself, so focus on the scope or outside it starts the
    // walk at the scope.
    if (!from || !scope->isAncestorOf(from)) {
        from = scope;
    }
    QQuickItem *next = from;
    for (int step = 0; step < kLongestChain; ++step) {
        next = next->nextItemInFocusChain(forward);
        if (!next || next == from) {
            break;
        }
        // Stepping over outside items is what makes the wrap: in a chain A, d1, d2, B with d1 and
        // d2 in scope, Tab from d2 passes B and A and lands on d1.
        if (scope->isAncestorOf(next) && next->isVisible() && next->isEnabled()) {
            next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Nothing else to go to: the key is still the dialog's.
    return true;
}
