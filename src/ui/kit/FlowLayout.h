#pragma once

#include <QList>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <limits>

// Rows of children placed left to right like words in a paragraph. A child
// always starts a row when the row is empty, so one wider than the width
// sticks out on a row of its own; spacing separates neighbours and rows.
namespace FlowRows {

struct Row
{
    QList<int> indices;
    double width = 0;
    double height = 0;
};

QList<Row> rows(const QList<QSizeF> &sizes, double maxWidth, double spacing);

// The size the children take: the proposed width when there is one (the
// layout takes all of it), else the widest row.
QSizeF size(const QList<QSizeF> &sizes, double proposedWidth, double spacing);

// Top-left corner of each child, rows from the top, each child centred
// vertically in its row.
QList<QPointF> positions(const QList<QSizeF> &sizes, double width, double spacing);

inline constexpr double noProposal = std::numeric_limits<double>::infinity();

} // namespace FlowRows

// The layout item: children keep their implicit sizes. Without a width of its
// own it puts everything in one row and takes that row's width.
class FlowLayout : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    explicit FlowLayout(QQuickItem *parent = nullptr);

    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);

signals:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    QList<QQuickItem *> visibleChildren() const;

    double m_spacing = 8;
};
