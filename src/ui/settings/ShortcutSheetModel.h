#pragma once

#include "settings/ShortcutEntry.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The rows of the keyboard-shortcut window, fixed for the window's life.
class ShortcutSheetModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shortcut window")

public:
    enum Role { actionRole = Qt::UserRole + 1, keysRole, isGlobalRole, unavailableReasonRole, accessibleLabelRole };

    explicit ShortcutSheetModel(QList<ShortcutEntry> entries, QObject *parent = nullptr);

    // What a screen reader says of the row: the action, the keys, whether it
    // works from any app, and why it does not work now.
    static QString accessibleLabel(const ShortcutEntry &entry);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ShortcutEntry> m_entries;
};
