/*
 * Turns the service's pages into keyed rows for the picker and answers the view's questions about
 * them by role.
 */
#include "ui/settingswindow/NotionPageListModel.h"

#include <QHash>

void NotionPageListModel::show(const QList<NotionPage> &pages, const std::optional<QString> &target)
{
    QList<NotionPageRow> rows;
    QHash<QString, int> occurrences;
    for (const NotionPage &page : pages) {
        // A new id starts at 0, and the postfix increment yields the count before this page: ids
        // a, b, a become keys a#0, b#0, a#1.
        const int occurrence = occurrences[page.id]++;
        // An empty target equals no id, so no row is marked.
        rows.append({page.id + QLatin1Char('#') + QString::number(occurrence), page, target == page.id});
    }
    setRows(rows);
}

QVariant NotionPageListModel::data(const QModelIndex &index, int role) const
{
    const NotionPageRow *row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case pageIdRole: return row->page.id;
    case titleRole: return row->page.title;
    case isTargetRole: return row->isTarget;
    default: return {};
    }
}

QHash<int, QByteArray> NotionPageListModel::roleNames() const
{
    return {{pageIdRole, "pageId"}, {titleRole, "title"}, {isTargetRole, "isTarget"}};
}
