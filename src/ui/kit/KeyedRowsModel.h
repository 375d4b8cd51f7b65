/*
 * Holds the rows and edits them step by step into a new list, announcing each step to the views. A
 * subclass supplies data(), reads rows through rowAt() and hands new lists to setRows(). Row needs
 * a comparable `key` and an equality operator of its own.
 */
#pragma once

#include <QAbstractListModel>
#include <QList>

// A list model whose rows are values with a `key` that identifies them. A new
// list reaches views row by row (removals, moves, insertions and changed
// rows), so delegates keep their state across updates.
template<typename Row> class KeyedRowsModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }

protected:
    // The pointer refers into m_rows, so it must not be kept across a setRows() call.
    const Row *rowAt(const QModelIndex &index) const
    {
        return index.isValid() && index.row() < m_rows.size() ? &m_rows[index.row()] : nullptr;
    }

    // After pass i, rows 0 to i equal those of the new list. From A B C to C A D: C moves to the
    // front, A already matches, then B is removed and D inserted.
    void setRows(const QList<Row> &next)
    {
        for (int i = 0; i < next.size(); ++i) {
            // Rows whose key is gone are removed first, so the rows behind them close up instead
            // of being moved one by one.
            while (i < m_rows.size() && m_rows[i].key != next[i].key && !contains(next, m_rows[i].key, i)) {
                beginRemoveRows({}, i, i);
                m_rows.removeAt(i);
                endRemoveRows();
            }
            const int found = indexOf(m_rows, next[i].key, i);
            if (found < 0) {
                beginInsertRows({}, i, i);
                m_rows.insert(i, next[i]);
                endInsertRows();
                continue;
            }
            if (found != i) {
                // The search began at i, so found is greater than i and the move goes upwards,
                // where the destination is simply i.
                beginMoveRows({}, found, found, {}, i);
                m_rows.move(found, i);
                endMoveRows();
            }
            // The key matches but other content may differ; no roles are named, so views refresh
            // the whole row.
            if (!(m_rows[i] == next[i])) {
                m_rows[i] = next[i];
                emit dataChanged(index(i), index(i));
            }
        }
        // What lies past the new length is left over; an empty new list clears everything here in
        // one step.
        if (m_rows.size() > next.size()) {
            beginRemoveRows({}, int(next.size()), int(m_rows.size()) - 1);
            m_rows.resize(next.size());
            endRemoveRows();
        }
    }

private:
    template<typename Key> static int indexOf(const QList<Row> &rows, const Key &key, int from)
    {
        for (int i = from; i < rows.size(); ++i) {
            if (rows[i].key == key) {
                return i;
            }
        }
        return -1;
    }
    template<typename Key> static bool contains(const QList<Row> &rows, const Key &key, int from)
    {
        return indexOf(rows, key, from) >= 0;
    }

    QList<Row> m_rows;
};
