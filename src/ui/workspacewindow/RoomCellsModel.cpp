/*
 * Cuts the full list of room cells down to one page and serves that page as model rows. A new list
 * and a page turn both end in fillPage, which gets the range from RoomPager, puts in the create
 * cell where the range reaches past the rooms, and replaces the rows before signalling. The full
 * list stays in m_roomCells, so turning a page needs no new input.
 */
#include "ui/workspacewindow/RoomCellsModel.h"

#include <QVariantMap>

#include <algorithm>

void RoomCellsModel::setRoomCells(const QList<RoomCell> &cells)
{
    m_roomCells = cells;
    fillPage();
}

// Searches the rooms of all pages, not just the rows shown, and returns a copy. The create cell is
// not in this list, so it is never found here.
std::optional<RoomCell> RoomCellsModel::roomCell(const QString &roomId) const
{
    for (const RoomCell &cell : m_roomCells) {
        if (cell.room.id == roomId) {
            return cell;
        }
    }
    return std::nullopt;
}

bool RoomCellsModel::showsKnock() const
{
    return std::any_of(rows().begin(), rows().end(), [](const RoomCell &cell) { return cell.isKnocking; });
}

void RoomCellsModel::previousPage()
{
    // Steps from the clamped page, not from m_page: with 4 stored and only pages 0 and 1 left,
    // going back leads to 0, where 4 - 1 would still show page 1.
    showPage(qMax(0, currentPage() - 1));
}

void RoomCellsModel::nextPage()
{
    showPage(qMin(pageCount() - 1, currentPage() + 1));
}

void RoomCellsModel::showPage(int page)
{
    m_page = page;
    fillPage();
}

void RoomCellsModel::fillPage()
{
    const RoomPager::Range range = RoomPager::cells(m_page, roomCount());
    QList<RoomCell> page;
    for (int position = range.start; position < range.end; ++position) {
        // With 7 rooms, page 1 covers positions 6 and 7: position 6 is the last room, and 7, equal
        // to roomCount, is the create cell.
        if (position < roomCount()) {
            page.append(m_roomCells[position]);
        } else {
            RoomCell create;
            create.key = RoomCell::kCreateKey;
            create.isCreate = true;
            page.append(create);
        }
    }
    setRows(page);
    // Comes after setRows because showsKnock reads the rows, and even on an unchanged page, since
    // the room count may have changed the pager.
    emit pagesChanged();
}

QVariant RoomCellsModel::data(const QModelIndex &index, int role) const
{
    const RoomCell *cell = rowAt(index);
    if (!cell) {
        return {};
    }
    switch (role) {
    case KeyRole: return cell->key;
    case IsCreateRole: return cell->isCreate;
    case RoomIdRole: return cell->room.id;
    case NameRole: return cell->room.name;
    case IsPinnedRole: return cell->room.isPinned();
    // The create cell holds a default Room, so it must be ruled out first.
    case IsInstantRole: return !cell->isCreate && !cell->room.isPersistent;
    case IsLockedRole: return cell->isLocked;
    case IsKnockingRole: return cell->isKnocking;
    case LockTextRole: return cell->lockText;
    case OccupantsRole: {
        QVariantList shown;
        for (const RoomOccupant &occupant : cell->occupants.mid(0, kShownOccupants)) {
            shown.append(QVariantMap {{QStringLiteral("id"), occupant.id},
                                      {QStringLiteral("name"), occupant.name},
                                      {QStringLiteral("avatarURL"), occupant.avatarURL.value_or(QUrl())}});
        }
        return shown;
    }
    // Seven occupants give 2; five or fewer give 0.
    case OverflowCountRole: return qMax(0, int(cell->occupants.size()) - kShownOccupants);
    case AccessibilityLabelRole: return cell->accessibilityLabel;
    case MenuRole: return cell->menu;
    default: return {};
    }
}

QHash<int, QByteArray> RoomCellsModel::roleNames() const
{
    return {
        {KeyRole, "key"},
        {IsCreateRole, "isCreate"},
        {RoomIdRole, "roomId"},
        {NameRole, "name"},
        {IsPinnedRole, "isPinned"},
        {IsInstantRole, "isInstant"},
        {IsLockedRole, "isLocked"},
        {IsKnockingRole, "isKnocking"},
        {LockTextRole, "lockText"},
        {OccupantsRole, "occupants"},
        {OverflowCountRole, "overflowCount"},
        {AccessibilityLabelRole, "accessibilityLabel"},
        {MenuRole, "menu"},
    };
}
