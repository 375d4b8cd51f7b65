/*
 * Breaks a run of child sizes into rows greedily and applies the result to the children of a Quick
 * item. The FlowRows functions work on plain sizes: size() and positions() each call rows(), so
 * they agree when given the same width and spacing. FlowLayout decides when to lay out: a new
 * spacing or width, a child coming or going, or a change in a child's implicit size or visibility
 * calls polish(). Qt later runs updatePolish(), which measures the visible children, publishes the
 * implicit size and places them.
 */
#include "ui/kit/FlowLayout.h"

#include <algorithm>

QList<FlowRows::Row> FlowRows::rows(const QList<QSizeF> &sizes, double maxWidth, double spacing)
{
    QList<Row> rows;
    Row current;
    for (int index = 0; index < sizes.size(); ++index) {
        const QSizeF size = sizes[index];
        // With maxWidth 100 and spacing 8, widths 40, 50 and 30 run to 40, then 98, then 136, so
        // the third opens a new row. A sum equal to maxWidth still fits.
        if (!current.indices.isEmpty() && spacing + current.width + size.width() > maxWidth) {
            rows.append(current);
            // The height starts at 0 because the shared code below adds this child's height and
            // index in both cases.
            current = Row {{}, size.width(), 0};
        } else {
            current.width = current.indices.isEmpty() ? size.width() : spacing + current.width + size.width();
        }
        current.height = std::max(current.height, size.height());
        current.indices.append(index);
    }
    // The loop closes a row when the next one starts, so the last is still open here. With no
    // sizes there is no row at all.
    if (!current.indices.isEmpty()) {
        rows.append(current);
    }
    return rows;
}

QSizeF FlowRows::size(const QList<QSizeF> &sizes, double proposedWidth, double spacing)
{
    const QList<Row> rows = FlowRows::rows(sizes, proposedWidth, spacing);
    double height = 0;
    double widest = 0;
    for (const Row &row : rows) {
        height += row.height;
        widest = std::max(widest, row.width);
    }
    if (!rows.isEmpty()) {
        height += spacing * (rows.size() - 1);
    }
    // noProposal is infinity, which no finite sum exceeds, so it gives one row; it must not leave
    // here as a real width.
    return {proposedWidth == noProposal ? widest : proposedWidth, height};
}

QList<QPointF> FlowRows::positions(const QList<QSizeF> &sizes, double width, double spacing)
{
    QList<QPointF> positions(sizes.size());
    double y = 0;
    for (const Row &row : rows(sizes, width, spacing)) {
        double x = 0;
        for (const int index : row.indices) {
            // A child 20 high in a row 40 high sits 10 below the row's top.
            positions[index] = {x, y + (row.height - sizes[index].height()) * 0.5};
            x += sizes[index].width() + spacing;
        }
        y += row.height + spacing;
    }
    return positions;
}

FlowLayout::FlowLayout(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void FlowLayout::setSpacing(double spacing)
{
    if (m_spacing == spacing) {
        return;
    }
    m_spacing = spacing;
    emit spacingChanged();
    // Polishing is deferred, so several changes before a frame share one layout pass.
    polish();
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemChildAddedChange) {
        // Children measured at their implicit size: any change of it reflows.
        connect(data.item, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(data.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(data.item, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
    }
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange) {
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Row breaks depend on width alone, so a new height needs no reflow.
    if (newGeometry.width() != oldGeometry.width()) {
        polish();
    }
}

QList<QQuickItem *> FlowLayout::visibleChildren() const
{
    // Hidden children are dropped before measuring, so they leave neither a gap nor extra spacing.
    QList<QQuickItem *> children = childItems();
    children.removeIf([](const QQuickItem *child) { return !child->isVisible(); });
    return children;
}

void FlowLayout::updatePolish()
{
    const QList<QQuickItem *> children = visibleChildren();
    QList<QSizeF> sizes;
    for (const QQuickItem *child : children) {
        sizes.append({child->implicitWidth(), child->implicitHeight()});
    }
    // Without an explicit width, width() merely follows the implicit width set below; using it as
    // the limit would hold the row to its previous size.
    const double proposed = widthValid() ? width() : FlowRows::noProposal;
    const QSizeF size = FlowRows::size(sizes, proposed, m_spacing);
    setImplicitSize(size.width(), size.height());
    // The break test is strict, so a row still fits the width that was measured from it.
    const QList<QPointF> positions = FlowRows::positions(sizes, widthValid() ? width() : size.width(), m_spacing);
    for (int index = 0; index < children.size(); ++index) {
        children[index]->setSize(sizes[index]);
        children[index]->setPosition(positions[index]);
    }
}
