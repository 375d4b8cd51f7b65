/*
 * Presents a participant tile to assistive technologies as a button with actions. install()
 * registers a factory with Qt, which then calls it when the interface of an object is wanted.
 * Name, state, children and position are read from the tile and its actions at each call rather
 * than stored, so they follow the tile. A tile may have no actions set, which is why they are
 * checked before use. Requested actions are handed back to the tile.
 */
#include "ui/callwindow/TileAccessible.h"

#include "ui/callwindow/TileActions.h"
#include "ui/callwindow/TileInteractionArea.h"

#include <QQuickWindow>

namespace {

QAccessibleInterface *tileFactory(const QString &className, QObject *object)
{
    // Qt tries an object's own class name and then those of its base classes, so types derived
    // from TileInteractionArea match too. Returning null lets Qt go on to other factories.
    if (className == QLatin1String("TileInteractionArea")) {
        if (auto *tile = qobject_cast<TileInteractionArea *>(object)) {
            return new TileAccessible(tile);
        }
    }
    return nullptr;
}

// The items below `item` that assistive technologies see, nearest first:
// items with no accessible face of their own are looked through.
void collectAccessible(QQuickItem *item, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : item->childItems()) {
        // A hidden item is skipped with everything below it.
        if (!child->isVisible()) {
            continue;
        }
        if (QAccessible::queryAccessibleInterface(child)) {
            // The search stops at an item with an interface, since what lies below belongs to that
            // item. A plain container holding two buttons, by contrast, contributes both buttons.
            found.append(child);
        } else {
            collectAccessible(child, found);
        }
    }
}

} // namespace

TileAccessible::TileAccessible(TileInteractionArea *tile)
    : QAccessibleObject(tile)
{
}

void TileAccessible::install()
{
    // A function-local static is initialised once, so repeated calls register the factory a single
    // time.
    static const bool installed = [] {
        QAccessible::installFactory(tileFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TileInteractionArea *TileAccessible::tile() const
{
    // The cast needs no check, as the constructor accepts nothing but a TileInteractionArea.
    return static_cast<TileInteractionArea *>(object());
}

QList<QQuickItem *> TileAccessible::accessibleChildren() const
{
    QList<QQuickItem *> found;
    collectAccessible(tile(), found);
    return found;
}

QAccessibleInterface *TileAccessible::parent() const
{
    // Ancestors without an interface are passed over, just as collectAccessible() looks through
    // them on the way down. The window is the last resort, and a tile outside any window has no
    // parent.
    for (QQuickItem *item = tile()->parentItem(); item; item = item->parentItem()) {
        if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item)) {
            return accessible;
        }
    }
    return tile()->window() ? QAccessible::queryAccessibleInterface(tile()->window()) : nullptr;
}

QAccessibleInterface *TileAccessible::child(int index) const
{
    const QList<QQuickItem *> children = accessibleChildren();
    // The children are collected afresh for each call, so an index from an earlier call may no
    // longer fit and is checked against the present list.
    return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index)) : nullptr;
}

int TileAccessible::childCount() const
{
    return int(accessibleChildren().size());
}

int TileAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // An object that is not a QQuickItem casts to null, which is not in the list, so the result is
    // -1 as for a null child.
    return child ? int(accessibleChildren().indexOf(qobject_cast<QQuickItem *>(child->object()))) : -1;
}

QWindow *TileAccessible::window() const
{
    return tile()->window();
}

QString TileAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name && tile()->actions()) {
        return tile()->actions()->actionLabel();
    }
    return {};
}

QAccessible::Role TileAccessible::role() const
{
    return QAccessible::Button;
}

QAccessible::State TileAccessible::state() const
{
    QAccessible::State state;
    state.focusable = true;
    state.focused = tile()->hasActiveFocus();
    state.invisible = !tile()->isVisible();
    state.disabled = !tile()->isEnabled();
    state.checkable = true;
    state.checked = tile()->actions() && tile()->actions()->isPressed();
    state.hasPopup = tile()->actions() && tile()->actions()->hasMenu();
    return state;
}

QRect TileAccessible::rect() const
{
    QQuickWindow *window = tile()->window();
    // Without a window there is no screen position to map to, so the rectangle is empty.
    if (!window) {
        return {};
    }
    const QRectF inScene = tile()->mapRectToScene(tile()->boundingRect());
    return QRect(window->mapToGlobal(inScene.topLeft().toPoint()), inScene.size().toSize());
}

void *TileAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The explicit cast matters: the action interface is the second base class, and its address
    // differs from that of the object itself. A plain this turned into void * would point to the
    // wrong part.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

QStringList TileAccessible::actionNames() const
{
    QStringList names {pressAction()};
    if (tile()->actions() && tile()->actions()->hasMenu()) {
        names << showMenuAction();
    }
    return names;
}

void TileAccessible::doAction(const QString &actionName)
{
    if (actionName == pressAction()) {
        tile()->runPrimaryAction();
    } else if (actionName == showMenuAction()) {
        tile()->openMenuAtAnchor();
    }
}

// These names only announce the keys and handle nothing, so they have to agree with the keys the
// tile itself reacts to.
QStringList TileAccessible::keyBindingsForAction(const QString &actionName) const
{
    if (actionName == pressAction()) {
        return {QStringLiteral("Return"), QStringLiteral("Space")};
    }
    if (actionName == showMenuAction()) {
        return {QStringLiteral("Ctrl+Return")};
    }
    return {};
}
