/*
 * Exposes workspace rows to QML by role; an index without a row or an unknown role yields an
 * invalid QVariant.
 */
#include "ui/workspacewindow/WorkspaceListModel.h"

QVariant WorkspaceListModel::data(const QModelIndex &index, int role) const
{
    const WorkspaceRow *row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case IdRole: return row->key;
    case NameRole: return row->name;
    case IsCurrentRole: return row->isCurrent;
    default: return {};
    }
}

QHash<int, QByteArray> WorkspaceListModel::roleNames() const
{
    // QML delegates read the fields by these names.
    return {{IdRole, "workspaceId"}, {NameRole, "name"}, {IsCurrentRole, "isCurrent"}};
}
