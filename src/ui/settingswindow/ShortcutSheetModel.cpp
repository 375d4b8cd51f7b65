#include "ui/settingswindow/ShortcutSheetModel.h"

ShortcutSheetModel::ShortcutSheetModel(QList<ShortcutEntry> entries, QObject *parent)
    : QAbstractListModel(parent)
    , m_entries(std::move(entries))
{
}

void ShortcutSheetModel::setEntries(const QList<ShortcutEntry> &entries)
{
    if (entries.size() != m_entries.size()) {
        beginResetModel();
        m_entries = entries;
        endResetModel();
        return;
    }
    for (qsizetype row = 0; row < entries.size(); ++row) {
        const ShortcutEntry &now = m_entries.at(row);
        const ShortcutEntry &next = entries.at(row);
        if (now.action != next.action || now.keys != next.keys || now.isGlobal != next.isGlobal
            || now.unavailableReason != next.unavailableReason) {
            m_entries[row] = next;
            emit dataChanged(index(int(row)), index(int(row)));
        }
    }
}

void ShortcutSheetModel::setGlobalKeysNote(const QString &note)
{
    if (m_globalKeysNote != note) {
        m_globalKeysNote = note;
        emit globalKeysNoteChanged();
    }
}

QString ShortcutSheetModel::accessibleLabel(const ShortcutEntry &entry)
{
    QString label = entry.action + QStringLiteral(", ") + entry.keys;
    if (entry.isGlobal) {
        label += QStringLiteral(", works from any app");
    }
    if (entry.unavailableReason) {
        label += QStringLiteral(", ") + *entry.unavailableReason;
    }
    return label;
}

int ShortcutSheetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ShortcutSheetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size()) {
        return {};
    }
    const ShortcutEntry &entry = m_entries[index.row()];
    switch (role) {
    case actionRole: return entry.action;
    case keysRole: return entry.keys;
    case isGlobalRole: return entry.isGlobal;
    case unavailableReasonRole: return entry.unavailableReason.value_or(QString());
    case accessibleLabelRole: return accessibleLabel(entry);
    default: return {};
    }
}

QHash<int, QByteArray> ShortcutSheetModel::roleNames() const
{
    return {{actionRole, "action"},
            {keysRole, "keys"},
            {isGlobalRole, "isGlobal"},
            {unavailableReasonRole, "unavailableReason"},
            {accessibleLabelRole, "accessibleLabel"}};
}
