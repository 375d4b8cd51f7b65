#include "workspace/RoomListModel.h"

#include <QSet>

#include <algorithm>

namespace {

// Absent optional fields read as an undefined value, not as an empty one.
template<typename T> QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

bool RoomListModel::setRooms(const QList<Room> &rooms)
{
    if (m_rooms == rooms) {
        return false;
    }
    removeRoomsNotIn(rooms);
    for (int row = 0; row < rooms.size(); ++row) {
        placeRoom(rooms.at(row), row);
    }
    return true;
}

// From the end, so that the rows still to look at keep their numbers.
void RoomListModel::removeRoomsNotIn(const QList<Room> &rooms)
{
    QSet<QString> kept;
    for (const Room &room : rooms) {
        kept.insert(room.id);
    }
    for (int row = int(m_rooms.size()) - 1; row >= 0; --row) {
        if (!kept.contains(m_rooms.at(row).id)) {
            beginRemoveRows({}, row, row);
            m_rooms.removeAt(row);
            endRemoveRows();
        }
    }
}

// Rows above `row` already hold the new order: the room is moved up from
// further down, or inserted, and then brought up to date in place.
void RoomListModel::placeRoom(const Room &room, int row)
{
    const auto found = std::find_if(m_rooms.begin() + row, m_rooms.end(),
                                    [&room](const Room &candidate) { return candidate.id == room.id; });
    if (found == m_rooms.end()) {
        beginInsertRows({}, row, row);
        m_rooms.insert(row, room);
        endInsertRows();
        return;
    }
    const int from = int(found - m_rooms.begin());
    if (from != row) {
        beginMoveRows({}, from, from, {}, row);
        m_rooms.move(from, row);
        endMoveRows();
    }
    if (!(m_rooms.at(row) == room)) {
        m_rooms[row] = room;
        emit dataChanged(index(row), index(row));
    }
}

int RoomListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rooms.size());
}

QVariant RoomListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Room &room = m_rooms.at(index.row());
    switch (role) {
    case IdRole: return room.id;
    case WorkspaceIdRole: return room.workspaceId;
    case Qt::DisplayRole:
    case NameRole: return room.name;
    case SlugRole: return room.slug;
    case IsPersistentRole: return room.isPersistent;
    case InviteCodeRole: return optionalValue(room.inviteCode);
    case ExpiresAtRole: return optionalValue(room.expiresAt);
    case PinnedAtRole: return optionalValue(room.pinnedAt);
    case IsPinnedRole: return room.isPinned();
    case LockedRole: return optionalValue(room.locked);
    case CreatedAtRole: return room.createdAt;
    default: return {};
    }
}

QHash<int, QByteArray> RoomListModel::roleNames() const
{
    return {
        {IdRole, "id"},
        {WorkspaceIdRole, "workspaceId"},
        {NameRole, "name"},
        {SlugRole, "slug"},
        {IsPersistentRole, "isPersistent"},
        {InviteCodeRole, "inviteCode"},
        {ExpiresAtRole, "expiresAt"},
        {PinnedAtRole, "pinnedAt"},
        {IsPinnedRole, "isPinned"},
        {LockedRole, "locked"},
        {CreatedAtRole, "createdAt"},
    };
}
