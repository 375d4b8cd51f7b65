#pragma once

#include "ui/callwindow/TileActions.h"
#include "ui/kit/PlendixMenu.h"

#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The input side of a bubble's interaction: a circle of `diameter` centred in
// the item takes clicks, Return and Space for the primary action, and right
// clicks, Control clicks and Control-Return for the menu. Presses outside the
// circle pass to whatever lies below. In a window moved by dragging its content
// (yieldsDragToWindow) a press that moves more than 3 px moves the window
// instead, and the window hears when that drag ends.
class TileInteractionArea : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TileActions *actions READ actions WRITE setActions NOTIFY actionsChanged)
    Q_PROPERTY(qreal diameter READ diameter WRITE setDiameter NOTIFY diameterChanged)
    Q_PROPERTY(
        bool yieldsDragToWindow READ yieldsDragToWindow WRITE setYieldsDragToWindow NOTIFY yieldsDragToWindowChanged)
    Q_PROPERTY(bool isHovered READ isHovered NOTIFY isHoveredChanged)

public:
    // A move up to this far from the press is still a click.
    static constexpr qreal kDragThreshold = 3;

    explicit TileInteractionArea(QQuickItem *parent = nullptr);

    TileActions *actions() const { return m_actions; }
    void setActions(TileActions *actions);
    qreal diameter() const { return m_diameter; }
    void setDiameter(qreal diameter);
    bool yieldsDragToWindow() const { return m_yieldsDragToWindow; }
    void setYieldsDragToWindow(bool yields);
    bool isHovered() const { return m_isHovered; }
    PlendixMenuHost &menuHost() { return m_menuHost; }

    bool contains(const QPointF &point) const override;

    Q_INVOKABLE void runPrimaryAction();
    // Opens the menu at the tile's top-left corner; false when the tile has
    // no menu or is not shown.
    Q_INVOKABLE bool openMenuAtAnchor();

signals:
    void actionsChanged();
    void diameterChanged();
    void yieldsDragToWindowChanged();
    void isHoveredChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void keyPressEvent(QKeyEvent *event) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;

private:
    struct Press
    {
        QPointF globalPosition;
        QPoint windowPosition;
        bool isDrag = false;
    };

    bool hasMenu() const;
    bool openMenuAt(QPoint globalPosition);
    void setHovered(bool isHovered);

    QPointer<TileActions> m_actions;
    qreal m_diameter = 0;
    bool m_yieldsDragToWindow = false;
    bool m_isHovered = false;
    std::optional<Press> m_press;
    PlendixMenuHost m_menuHost;
};
