#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// How the rooms overview lays out a page of cells in the room it has. The
// cards always share the grid's width evenly. Where three columns would push
// the page's rows below the space under the heading, more columns come first,
// as long as a card stays wide enough for a name and a full row of people;
// then the cards grow flatter than their 19 : 15 shape, down to the height of
// a badge, a line of name and the people. Only below that does the page scroll.
class RoomGridLayout : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal availableHeight READ availableHeight WRITE setAvailableHeight NOTIFY layoutChanged)
    Q_PROPERTY(int cellCount READ cellCount WRITE setCellCount NOTIFY layoutChanged)
    Q_PROPERTY(bool keepsFullShape READ keepsFullShape WRITE setKeepsFullShape NOTIFY layoutChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(qreal cellWidth READ cellWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal cellHeight READ cellHeight NOTIFY layoutChanged)
    Q_PROPERTY(qreal gridWidth READ gridWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal spacing READ spacing CONSTANT)

public:
    static constexpr qreal kMaximumWidth = 900;
    static constexpr qreal kSpacing = 16;
    static constexpr int kLeastColumns = 3;
    // Five avatars and the overflow chip (142) inside the card's insets.
    static constexpr qreal kLeastCellWidth = 184;
    // Cards keep a width-to-height ratio of 19 : 15 where the height allows.
    static constexpr qreal kAspect = 19.0 / 15.0;
    // A badge, a line of name and the people, inside the card's insets.
    static constexpr qreal kLeastCellHeight = 120;

    using QObject::QObject;

    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal width);
    qreal availableHeight() const { return m_availableHeight; }
    void setAvailableHeight(qreal height);
    // The cells of the fullest page, so that every page keeps one layout.
    int cellCount() const { return m_cellCount; }
    void setCellCount(int count);
    // A card that shows more than a badge, a name and the people (a knock
    // with its stop button) needs its full shape: the page scrolls instead.
    bool keepsFullShape() const { return m_keepsFullShape; }
    void setKeepsFullShape(bool keeps);

    // At most kMaximumWidth: the heading ends where the grid does.
    qreal gridWidth() const;
    int columns() const;
    qreal cellWidth() const { return cellWidth(columns()); }
    qreal cellHeight() const;
    static qreal spacing() { return kSpacing; }

signals:
    void layoutChanged();

private:
    qreal cellWidth(int columns) const;
    int rows(int columns) const;
    qreal pageHeight(int columns) const;

    qreal m_availableWidth = 0;
    qreal m_availableHeight = 0;
    int m_cellCount = 0;
    bool m_keepsFullShape = false;
};
