#include "ui/callview/ParticipantPageModel.h"

ParticipantPageModel::ParticipantPageModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void ParticipantPageModel::setFirst(int first)
{
    if (first != m_first) {
        m_first = first;
        invalidateRowsFilter();
        emit rangeChanged();
    }
}

void ParticipantPageModel::setEnd(int end)
{
    if (end != m_end) {
        m_end = end;
        invalidateRowsFilter();
        emit rangeChanged();
    }
}

// A row's place decides whether it is shown, so a row that comes or goes
// earlier in the roster moves every later row across the page's edges,
// which the proxy would not look at again by itself.
void ParticipantPageModel::setSourceModel(QAbstractItemModel *source)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_sourceConnections)) {
        disconnect(connection);
    }
    m_sourceConnections.clear();
    QSortFilterProxyModel::setSourceModel(source);
    if (!source) {
        return;
    }
    const auto refilterAfterwards = [this] { invalidateRowsFilter(); };
    m_sourceConnections = {
        connect(source, &QAbstractItemModel::rowsInserted, this, refilterAfterwards),
        connect(source, &QAbstractItemModel::rowsRemoved, this, refilterAfterwards),
        connect(source, &QAbstractItemModel::rowsMoved, this, refilterAfterwards),
        connect(source, &QAbstractItemModel::layoutChanged, this, refilterAfterwards),
    };
}

bool ParticipantPageModel::filterAcceptsRow(int sourceRow, const QModelIndex & /*sourceParent*/) const
{
    return sourceRow >= m_first && sourceRow < m_end;
}
