/*
 * Serves a fixed list of shortcut entries to a QML view. The view asks rowCount for the length,
 * roleNames for the property names and data for each value; nothing changes the list after
 * construction, so no change signals are needed.
 */
#include "ui/settings/ShortcutSheetModel.h"

ShortcutSheetModel::ShortcutSheetModel(QList<ShortcutEntry> entries, QObject *parent)
    : QAbstractListModel(parent)
    , m_entries(std::move(entries))
{
}

QString ShortcutSheetModel::accessibleLabel(const ShortcutEntry &entry)
{
    // Action "Mute", keys "Ctrl+D", a global entry and the reason "no permission" read as "Mute,
    // Ctrl+D, works from any app, no permission".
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
    // A flat list: rows have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ShortcutSheetModel::data(const QModelIndex &index, int role) const
{
    // With three entries, row 3 is already refused.
    if (!index.isValid() || index.row() >= m_entries.size()) {
        return {};
    }
    const ShortcutEntry &entry = m_entries[index.row()];
    switch (role) {
    case actionRole: return entry.action;
    case keysRole: return entry.keys;
    case isGlobalRole: return entry.isGlobal;
    // No reason becomes an empty string, so a delegate gets a string either way.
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
