#include "workspace/RoomListModel.h"

#include <algorithm>
#include <numeric>

namespace {

// Beyond this many rooms out of place, one layout change costs less than a
// move each: every move shifts the list and walks the persistent indexes.
constexpr qsizetype kMostRowMoves = 8;

// Absent optional fields read as an undefined value, not as an empty one.
template<typename T> QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// The rows the kept rooms will hold once the others are removed, in the
// order the new list has them.
QList<int> keptOrder(const QList<int> &sources, const QList<bool> &kept)
{
    QList<int> rowOnceRemoved(kept.size(), -1);
    int next = 0;
    for (qsizetype row = 0; row < kept.size(); ++row) {
        if (kept.at(row)) {
            rowOnceRemoved[row] = next++;
        }
    }
    QList<int> order;
    order.reserve(next);
    for (const int source : sources) {
        if (source >= 0) {
            order.append(rowOnceRemoved.at(source));
        }
    }
    return order;
}

// Marks the longest subsequence of `order` that already ascends: those rooms
// stay where they are and the others move around them, the fewest moves.
QList<bool> longestAscending(const QList<int> &order)
{
    QList<qsizetype> tails; // tails[k]: where the lowest-ending ascent of length k + 1 ends
    QList<qsizetype> previous(order.size(), -1);
    for (qsizetype position = 0; position < order.size(); ++position) {
        const auto place = std::lower_bound(tails.begin(), tails.end(), order.at(position),
                                            [&order](qsizetype tail, int value) { return order.at(tail) < value; });
        if (place != tails.begin()) {
            previous[position] = *(place - 1);
        }
        if (place == tails.end()) {
            tails.append(position);
        } else {
            *place = position;
        }
    }
    QList<bool> staying(order.size(), false);
    for (qsizetype position = tails.isEmpty() ? -1 : tails.last(); position >= 0; position = previous.at(position)) {
        staying[position] = true;
    }
    return staying;
}

} // namespace

bool RoomListModel::setRooms(const QList<Room> &rooms)
{
    if (m_rooms == rooms) {
        return false;
    }
    const QList<int> sources = matchRows(rooms);
    QList<bool> kept(m_rooms.size(), false);
    for (const int source : sources) {
        if (source >= 0) {
            kept[source] = true;
        }
    }
    const QList<int> order = keptOrder(sources, kept);
    removeRowsNotKept(kept);
    reorderKeptRows(order);
    insertNewRows(rooms, sources);
    updateChangedRows(rooms);
    return true;
}

// For each room of the new list, the row that holds it now, or -1 for a room
// to insert. Rooms listed twice pair up in the order they come.
QList<int> RoomListModel::matchRows(const QList<Room> &rooms) const
{
    QHash<QString, int> firstUnmatched;
    firstUnmatched.reserve(m_rooms.size());
    QList<int> nextWithSameId(m_rooms.size(), -1);
    for (int row = int(m_rooms.size()) - 1; row >= 0; --row) {
        const auto found = firstUnmatched.constFind(m_rooms.at(row).id);
        if (found != firstUnmatched.constEnd()) {
            nextWithSameId[row] = *found;
        }
        firstUnmatched.insert(m_rooms.at(row).id, row);
    }
    QList<int> sources;
    sources.reserve(rooms.size());
    for (const Room &room : rooms) {
        const auto found = firstUnmatched.find(room.id);
        const int source = found == firstUnmatched.end() ? -1 : *found;
        sources.append(source);
        if (source >= 0) {
            *found = nextWithSameId.at(source);
        }
    }
    return sources;
}

// Runs of rows at once, from the end, so that the rows still to look at keep
// their numbers.
void RoomListModel::removeRowsNotKept(const QList<bool> &kept)
{
    for (int last = int(kept.size()) - 1; last >= 0; --last) {
        if (kept.at(last)) {
            continue;
        }
        int first = last;
        while (first > 0 && !kept.at(first - 1)) {
            --first;
        }
        beginRemoveRows({}, first, last);
        m_rooms.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
}

void RoomListModel::reorderKeptRows(const QList<int> &order)
{
    const QList<bool> staying = longestAscending(order);
    const qsizetype moving = staying.count(false);
    if (moving == 0) {
        return;
    }
    if (moving <= kMostRowMoves) {
        moveRowByRow(order, staying);
    } else {
        changeLayout(order);
    }
}

// Each moving room goes right after the room it follows in the new order,
// taken in that order: the rooms staying and those already moved then keep
// their new relative order throughout.
void RoomListModel::moveRowByRow(const QList<int> &order, const QList<bool> &staying)
{
    QList<int> held(order.size()); // which of `order`'s values each row holds now
    std::iota(held.begin(), held.end(), 0);
    for (qsizetype position = 0; position < order.size(); ++position) {
        if (staying.at(position)) {
            continue;
        }
        const int from = int(held.indexOf(order.at(position)));
        const int after = position == 0 ? -1 : int(held.indexOf(order.at(position - 1)));
        if (from == after + 1) {
            continue;
        }
        const int to = from > after ? after + 1 : after;
        beginMoveRows({}, from, from, {}, after + 1);
        m_rooms.move(from, to);
        held.move(from, to);
        endMoveRows();
    }
}

// One sort: views that hold rows by persistent index find their rooms again.
void RoomListModel::changeLayout(const QList<int> &order)
{
    emit layoutAboutToBeChanged({}, VerticalSortHint);
    QList<Room> reordered;
    reordered.reserve(order.size());
    QList<int> newRow(order.size());
    for (int position = 0; position < int(order.size()); ++position) {
        reordered.append(m_rooms.at(order.at(position)));
        newRow[order.at(position)] = position;
    }
    m_rooms = std::move(reordered);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &held : before) {
        after.append(index(newRow.at(held.row()), held.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, VerticalSortHint);
}

// The kept rooms are in their new order by now, so each run of new rooms
// goes in at the rows the new list gives it.
void RoomListModel::insertNewRows(const QList<Room> &rooms, const QList<int> &sources)
{
    for (int first = 0; first < int(rooms.size()); ++first) {
        if (sources.at(first) >= 0) {
            continue;
        }
        int last = first;
        while (last + 1 < int(rooms.size()) && sources.at(last + 1) < 0) {
            ++last;
        }
        beginInsertRows({}, first, last);
        m_rooms.insert(first, last - first + 1, Room());
        std::copy(rooms.begin() + first, rooms.begin() + last + 1, m_rooms.begin() + first);
        endInsertRows();
        first = last;
    }
}

void RoomListModel::updateChangedRows(const QList<Room> &rooms)
{
    for (int row = 0; row < int(rooms.size()); ++row) {
        if (!(m_rooms.at(row) == rooms.at(row))) {
            m_rooms[row] = rooms.at(row);
            emit dataChanged(index(row), index(row));
        }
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
