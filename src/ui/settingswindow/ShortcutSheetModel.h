#pragma once

#include "settings/ShortcutEntry.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The rows of the keyboard-shortcut window and the note on what the keys
// that work from any app need. The shell hands new rows when what they say
// changes (push to talk turned on or off).
class ShortcutSheetModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shortcut window")
    Q_PROPERTY(QString globalKeysNote READ globalKeysNote NOTIFY globalKeysNoteChanged)

public:
    enum Role { actionRole = Qt::UserRole + 1, keysRole, isGlobalRole, unavailableReasonRole, accessibleLabelRole };

    explicit ShortcutSheetModel(QList<ShortcutEntry> entries, QObject *parent = nullptr);

    // Rows that say the same keep their identity; the others change in place.
    void setEntries(const QList<ShortcutEntry> &entries);
    const QString &globalKeysNote() const { return m_globalKeysNote; }
    void setGlobalKeysNote(const QString &note);

    // What a screen reader says of the row: the action, the keys, whether it
    // works from any app, and why it does not work now.
    static QString accessibleLabel(const ShortcutEntry &entry);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void globalKeysNoteChanged();

private:
    QList<ShortcutEntry> m_entries;
    QString m_globalKeysNote;
};
