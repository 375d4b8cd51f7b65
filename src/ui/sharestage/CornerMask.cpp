/*
 * Fills the area between the item's bounds and a rounded rectangle of the same size, and schedules
 * a repaint when a setter brings in a different radius or colour.
 */
#include "ui/sharestage/CornerMask.h"

#include <QPainter>
#include <QPainterPath>

CornerMask::CornerMask(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CornerMask::setRadius(double radius)
{
    if (radius != m_radius) {
        m_radius = radius;
        emit radiusChanged();
        update();
    }
}

void CornerMask::setColor(const QColor &color)
{
    if (color != m_color) {
        m_color = color;
        emit colorChanged();
        update();
    }
}

void CornerMask::paint(QPainter *painter)
{
    // At radius 0 both outlines coincide, leaving no corner to fill.
    if (m_radius <= 0) {
        return;
    }
    const QRectF bounds = boundingRect();
    QPainterPath outside;
    outside.addRect(bounds);
    QPainterPath rounded;
    rounded.addRoundedRect(bounds, m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(outside.subtracted(rounded), m_color);
}
