/*
 * Keeps the offered targets as rows for the view, screens ahead of windows, and remembers which
 * row is selected. setTargets swaps the whole list, while select and moveSelection only move the
 * selection. Selection changes go through setSelectedRow, whose callers pass -1 or a row in the
 * list, so m_selectedRow can index m_targets whenever it is not negative. Titles, details and
 * group starts are not stored: data works them out from a row's place when asked.
 */
#include "ui/sharestage/ShareTargetListModel.h"

#include "foundation/Localization.h"
#include "ui/kit/ViewLocalization.h"

#include <algorithm>

namespace {

bool isScreen(const CaptureTarget &target)
{
    return target.kind == CaptureTarget::Kind::screen;
}

} // namespace

ShareTargetListModel::ShareTargetListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // A screen's title is looked up here, so it follows the language.
    connect(ViewLocalization::shared(), &ViewLocalization::changed, this, [this] {
        // An empty list has no first or last index to name in the signal.
        if (!m_targets.isEmpty()) {
            emit dataChanged(index(0), index(int(m_targets.size()) - 1), {titleRole});
        }
    });
}

void ShareTargetListModel::setTargets(QList<CaptureTarget> targets)
{
    const bool wasEmpty = isEmpty();
    // Cleared while the old rows still stand, so the signal for the deselected row carries a valid
    // index and no selection outlives its target.
    setSelectedRow(-1);
    if (!m_targets.isEmpty()) {
        beginRemoveRows({}, 0, int(m_targets.size()) - 1);
        m_targets.clear();
        endRemoveRows();
    }
    // Stable, so screens and windows each keep the order they came in; titleOf numbers both by
    // that order.
    std::stable_partition(targets.begin(), targets.end(), isScreen);
    // An empty range would be announced as rows 0 to -1, so an empty offer skips the insertion.
    if (!targets.isEmpty()) {
        beginInsertRows({}, 0, int(targets.size()) - 1);
        m_targets = std::move(targets);
        endInsertRows();
    }
    // Compared once at the end: replacing one non-empty list with another says nothing, though the
    // list was briefly empty in between.
    if (wasEmpty != isEmpty()) {
        emit isEmptyChanged();
    }
}

std::optional<CaptureTarget> ShareTargetListModel::selectedTarget() const
{
    if (!hasSelection()) {
        return std::nullopt;
    }
    return m_targets.at(m_selectedRow);
}

void ShareTargetListModel::select(int row)
{
    setSelectedRow(row >= 0 && row < m_targets.size() ? row : -1);
}

void ShareTargetListModel::moveSelection(int step)
{
    if (m_targets.isEmpty() || step == 0) {
        return;
    }
    const int last = int(m_targets.size()) - 1;
    if (!hasSelection()) {
        setSelectedRow(step > 0 ? 0 : last);
        return;
    }
    // With five rows, row 3 and a step of 4 the sum 7 is held to 4. Already at an end, the row
    // stays the same and setSelectedRow emits nothing.
    setSelectedRow(std::clamp(m_selectedRow + step, 0, last));
}

void ShareTargetListModel::setSelectedRow(int row)
{
    if (row == m_selectedRow) {
        return;
    }
    // The new row is stored before any signal, so a view that reads back sees the new state. Going
    // from row 1 to row 3 refreshes both; a -1 on either side has no row to refresh.
    const int previous = std::exchange(m_selectedRow, row);
    for (const int changed : {previous, row}) {
        if (changed >= 0) {
            emit dataChanged(index(changed), index(changed), {isSelectedRole});
        }
    }
    emit selectionChanged();
}

int ShareTargetListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_targets.size());
}

// Screens are numbered as the shares in the call label them, with the
// system's name for the output beside the size; a window goes by its title,
// numbered in the order offered when other windows have the same title.
QString ShareTargetListModel::titleOf(qsizetype row) const
{
    const CaptureTarget &target = m_targets.at(row);
    if (!isScreen(target)) {
        const auto sameTitle
            = [&target](const CaptureTarget &other) { return !isScreen(other) && other.title == target.title; };
        // Windows titled Notes, Mail and Notes become "Notes (1)", "Mail" and "Notes (2)". The
        // count includes the window itself, so less than two means its title is its own.
        if (std::count_if(m_targets.cbegin(), m_targets.cend(), sameTitle) < 2) {
            return target.title;
        }
        const auto before = std::count_if(m_targets.cbegin(), m_targets.cbegin() + row, sameTitle);
        return QStringLiteral("%1 (%2)").arg(target.title).arg(before + 1);
    }
    // Screens come first in the list, so a screen's row is also its place among the screens: row 0
    // is screen 1.
    return ViewLocalization::shared()->source().format(QStringLiteral("room.sharePicker.screenNumber"),
                                                       {qint64(row + 1)});
}

QString ShareTargetListModel::detailOf(const CaptureTarget &target)
{
    const QString size = QStringLiteral("%1 × %2").arg(target.size.width()).arg(target.size.height());
    if (isScreen(target) && !target.title.isEmpty()) {
        return target.title + QStringLiteral(" · ") + size;
    }
    return size;
}

QVariant ShareTargetListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_targets.size()) {
        return {};
    }
    const CaptureTarget &target = m_targets.at(index.row());
    switch (role) {
    case titleRole: return titleOf(index.row());
    case detailRole: return detailOf(target);
    case symbolRole: return isScreen(target) ? QStringLiteral("display") : QStringLiteral("macwindow");
    case groupKeyRole:
        return isScreen(target) ? QStringLiteral("room.sharePicker.screens")
                                : QStringLiteral("room.sharePicker.windows");
    // Neighbours of one kind are adjacent after the partition, so with two screens followed by
    // windows rows 0 and 2 start groups.
    case startsGroupRole: return index.row() == 0 || m_targets.at(index.row() - 1).kind != target.kind;
    case isSelectedRole: return index.row() == m_selectedRow;
    case thumbnailRole: return target.thumbnail;
    default: return {};
    }
}

QHash<int, QByteArray> ShareTargetListModel::roleNames() const
{
    return {{titleRole, "title"},        {detailRole, "detail"},           {symbolRole, "symbol"},
            {groupKeyRole, "groupKey"},  {startsGroupRole, "startsGroup"}, {isSelectedRole, "isSelected"},
            {thumbnailRole, "thumbnail"}};
}
