#pragma once

#include <QAccessibleObject>

class QQuickItem;
class TileInteractionArea;

// What assistive technologies see of a participant tile: a button named by its
// primary action, checked while that action is on, with two actions: press
// (the primary action) and show menu (the tile's menu at its anchor, offered
// only while the tile has one). Qt Quick's own accessible items offer no
// show-menu action, so tiles answer through this one.
class TileAccessible : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit TileAccessible(TileInteractionArea *tile);

    // Answers for every TileInteractionArea from the first call on.
    static void install();

    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QWindow *window() const override;
    QString text(QAccessible::Text kind) const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QRect rect() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    TileInteractionArea *tile() const;
    QList<QQuickItem *> accessibleChildren() const;
};
