/*
 * Keeps a parsed SVG in step with a name and a colour and paints it over the whole item. Both
 * setters go through reload(), which fetches the tinted text, parses it and asks for a repaint, so
 * painting itself reads no file.
 */
#include "ui/kit/SymbolIcon.h"

#include "ui/kit/SymbolCatalog.h"

#include <QPainter>

SymbolIcon::SymbolIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(16, 16);
}

void SymbolIcon::setName(const QString &name)
{
    if (m_name == name) {
        return;
    }
    m_name = name;
    reload();
    emit nameChanged();
}

void SymbolIcon::setColor(const QColor &color)
{
    if (m_color == color) {
        return;
    }
    m_color = color;
    reload();
    emit colorChanged();
}

void SymbolIcon::paint(QPainter *painter)
{
    if (m_valid) {
        m_renderer.render(painter, boundingRect());
    }
}

void SymbolIcon::reload()
{
    // An empty name means no icon and skips the catalog, which would log it as unknown.
    const QByteArray svg = m_name.isEmpty() ? QByteArray() : SymbolCatalog::svg(m_name, m_color);
    const bool valid = !svg.isEmpty() && m_renderer.load(svg);
    if (valid != m_valid) {
        m_valid = valid;
        emit validChanged();
    }
    update();
}
