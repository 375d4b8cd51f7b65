#pragma once

#include "ui/kit/KeyedRowsModel.h"

#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

struct WorkspaceRow
{
    QString key; // the workspace id
    QString name;
    bool isCurrent = false;

    bool operator==(const WorkspaceRow &) const = default;
};

// The sidebar's workspace rows in the store's order; the current one is the
// one whose id is the selected workspace's.
class WorkspaceListModel : public KeyedRowsModel<WorkspaceRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace screen owns its workspace rows.")

public:
    enum RowRole { IdRole = Qt::UserRole + 1, NameRole, IsCurrentRole };

    using KeyedRowsModel::KeyedRowsModel;
    using KeyedRowsModel::setRows;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};
