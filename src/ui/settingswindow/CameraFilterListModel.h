#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The thirteen camera filters in their order, each with its fixed English
// name and, for the mood filters, the three colours of its swatch.
class CameraFilterListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role { valueRole = Qt::UserRole + 1, labelRole, coloursRole, hasPaletteRole };

    explicit CameraFilterListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};
