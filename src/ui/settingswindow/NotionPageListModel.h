#pragma once

#include "settings/IntegrationModels.h"
#include "ui/kit/KeyedRowsModel.h"

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct NotionPageRow
{
    // The page id with its occurrence: the service may list a page twice.
    QString key;
    NotionPage page;
    bool isTarget = false;

    bool operator==(const NotionPageRow &) const = default;
};

// The pages of the Notion target picker, in the service's order, with the
// page chosen in this pane marked.
class NotionPageListModel : public KeyedRowsModel<NotionPageRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the integrations pane")

public:
    enum Role { pageIdRole = Qt::UserRole + 1, titleRole, isTargetRole };

    using KeyedRowsModel::KeyedRowsModel;

    void show(const QList<NotionPage> &pages, const std::optional<QString> &target);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};
