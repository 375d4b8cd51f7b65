/*
 * Works out columns and cell sizes from the available space, the cell count and the full-shape
 * flag. Only these inputs are stored: a changed one emits layoutChanged, and readers then compute
 * the results afresh. The column count is settled first, and cell width and height follow from it.
 */
#include "ui/workspacewindow/RoomGridLayout.h"

#include <algorithm>

void RoomGridLayout::setAvailableWidth(qreal width)
{
    if (qFuzzyCompare(m_availableWidth, width)) {
        return;
    }
    m_availableWidth = width;
    emit layoutChanged();
}

void RoomGridLayout::setAvailableHeight(qreal height)
{
    if (qFuzzyCompare(m_availableHeight, height)) {
        return;
    }
    m_availableHeight = height;
    emit layoutChanged();
}

void RoomGridLayout::setCellCount(int count)
{
    if (m_cellCount == count) {
        return;
    }
    m_cellCount = count;
    emit layoutChanged();
}

void RoomGridLayout::setKeepsFullShape(bool keeps)
{
    if (m_keepsFullShape == keeps) {
        return;
    }
    m_keepsFullShape = keeps;
    emit layoutChanged();
}

int RoomGridLayout::columns() const
{
    // The fewest columns whose rows fit the height in their full shape; where
    // none do, the most that keep cards wide enough, which flattens them least.
    const int most = std::max(kLeastColumns, m_cellCount);
    int chosen = kLeastColumns;
    // With 6 cells in 900 by 300, three columns need about 473 of height and four about 352; five
    // would make cards 167 wide, under the minimum, so four stays chosen. The width test spares
    // three columns, which even a narrow grid gets.
    for (int columns = kLeastColumns; columns <= most; ++columns) {
        if (columns > kLeastColumns && cellWidth(columns) < kLeastCellWidth) {
            break;
        }
        chosen = columns;
        if (pageHeight(columns) <= m_availableHeight) {
            break;
        }
    }
    return chosen;
}

qreal RoomGridLayout::cellHeight() const
{
    const int shown = columns();
    const qreal fullShape = cellWidth(shown) / kAspect;
    if (m_keepsFullShape) {
        return fullShape;
    }
    const int rowCount = rows(shown);
    const qreal fitting = (m_availableHeight - (rowCount - 1) * kSpacing) / rowCount;
    // In that example each of two rows gets (300 - 16) / 2 = 142, below the full 168. The outer
    // min wins over the least height, so narrow cards may be lower than 120.
    return std::min(fullShape, std::max(fitting, kLeastCellHeight));
}

qreal RoomGridLayout::gridWidth() const
{
    return std::clamp(m_availableWidth, 0.0, kMaximumWidth);
}

qreal RoomGridLayout::cellWidth(int columns) const
{
    return std::max(0.0, (gridWidth() - (columns - 1) * kSpacing) / columns);
}

int RoomGridLayout::rows(int columns) const
{
    // Rounds up, and gives one row for no cells so that cellHeight never divides by zero.
    return std::max(1, (m_cellCount + columns - 1) / columns);
}

qreal RoomGridLayout::pageHeight(int columns) const
{
    return rows(columns) * cellWidth(columns) / kAspect + (rows(columns) - 1) * kSpacing;
}
