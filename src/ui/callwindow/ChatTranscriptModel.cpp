/*
 * Keeps the rows the chat view shows and brings them in line with a new list by signalling
 * single-row changes. update() first drops the rows that are gone, then walks the new list from
 * the top, so that the held rows end up equal to it. The view reads them back through rowCount()
 * and data().
 */
#include "ui/callwindow/ChatTranscriptModel.h"

#include <QSet>

int ChatTranscriptModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a row has no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatTranscriptModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case messageIdRole: return row.messageId;
    case dayHeadingRole: return row.dayHeading;
    case isGroupedRole: return row.isGrouped;
    case authorNameRole: return row.authorName;
    case authorLabelRole: return row.authorLabel;
    case timeTextRole: return row.timeText;
    case bodyRole: return row.body;
    case accessibleLabelRole: return row.accessibleLabel;
    default: return {};
    }
}

QHash<int, QByteArray> ChatTranscriptModel::roleNames() const
{
    return {{messageIdRole, "messageId"},
            {dayHeadingRole, "dayHeading"},
            {isGroupedRole, "isGrouped"},
            {authorNameRole, "authorName"},
            {authorLabelRole, "authorLabel"},
            {timeTextRole, "timeText"},
            {bodyRole, "body"},
            {accessibleLabelRole, "accessibleLabel"}};
}

// Rows are matched by messageId alone, so each id must occur only once in the new list.
void ChatTranscriptModel::update(const QList<Row> &rows)
{
    QSet<QString> incoming;
    for (const Row &row : rows) {
        incoming.insert(row.messageId);
    }
    // Backwards, so that a removal shifts no index still to be visited.
    for (qsizetype at = m_rows.size() - 1; at >= 0; --at) {
        if (!incoming.contains(m_rows.at(at).messageId)) {
            beginRemoveRows({}, int(at), int(at));
            m_rows.removeAt(at);
            endRemoveRows();
        }
    }
    // Every row left is among the new ones; walking both side by side finds
    // each insertion point. A message that moved (the service's copy of it
    // carries another time) leaves its old place first.
    for (qsizetype at = 0; at < rows.size(); ++at) {
        const Row &row = rows.at(at);
        if (at < m_rows.size() && m_rows.at(at).messageId == row.messageId) {
            // An unchanged row emits nothing and the view leaves its line alone.
            if (m_rows.at(at) != row) {
                m_rows[at] = row;
                emit dataChanged(index(int(at)), index(int(at)));
            }
            continue;
        }
        // With a, b, c held and a, c, b wanted, position 1 takes c out of place 2 and inserts it
        // before b; b then matches at position 2.
        for (qsizetype later = at + 1; later < m_rows.size(); ++later) {
            if (m_rows.at(later).messageId == row.messageId) {
                beginRemoveRows({}, int(later), int(later));
                m_rows.removeAt(later);
                endRemoveRows();
                break;
            }
        }
        beginInsertRows({}, int(at), int(at));
        m_rows.insert(at, row);
        endInsertRows();
    }
}
