#include "workspace/RoomListModel.h"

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
    beginResetModel();
    m_rooms = rooms;
    endResetModel();
    return true;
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
