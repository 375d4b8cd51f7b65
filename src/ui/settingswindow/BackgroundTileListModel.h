#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The picture tiles of the background picker: one per preset of the
// background library, in its order, then the user's own picture while a
// file of it exists. The upload tile is not a row: it always follows.
class BackgroundTileListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The camera cards make their tiles.")

public:
    enum Role { sourceRole = Qt::UserRole + 1, labelRole };

    static inline const QString kCustomLabel = QStringLiteral("Custom");

    explicit BackgroundTileListModel(QObject *parent = nullptr);

    bool hasCustomImage() const { return m_hasCustomImage; }
    // Adds or takes away the custom row.
    void setHasCustomImage(bool hasCustomImage);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    bool m_hasCustomImage = false;
};
