/*
 * Sorts rooms for display by making one key per room, sorting the keys and copying the rooms out
 * in that order. The keys point into the caller's list, which must stay unchanged until the copy
 * is done.
 */
#include "workspace/RoomOrder.h"

#include <algorithm>
#include <compare>
#include <vector>

namespace RoomOrder {

namespace {

// What a room sorts by, worked out once per sort rather than per comparison.
struct SortKey
{
    const Room *room;
    QList<uint> id;
    int occupants;
};

QList<uint> scalars(const QString &id)
{
    return id.normalized(QString::NormalizationForm_D).toUcs4();
}

std::strong_ordering compareScalars(const QList<uint> &a, const QList<uint> &b)
{
    // An id that is the beginning of a longer one sorts before it.
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
}

bool comesBefore(const SortKey &a, const SortKey &b)
{
    const Room &left = *a.room;
    const Room &right = *b.room;
    if (left.isPinned() != right.isPinned()) {
        return left.isPinned();
    }
    // Both rooms share the same pinned state by now, so pinnedAt can be read on both sides.
    if (left.isPinned()) {
        if (*left.pinnedAt != *right.pinnedAt) {
            return *left.pinnedAt < *right.pinnedAt;
        }
        return compareScalars(a.id, b.id) < 0;
    }
    if (a.occupants != b.occupants) {
        // Greater comes first: a room with 3 occupants precedes a newer one with 1.
        return a.occupants > b.occupants;
    }
    if (left.createdAt != right.createdAt) {
        return left.createdAt > right.createdAt;
    }
    return compareScalars(a.id, b.id) < 0;
}

} // namespace

QList<Room> sorted(const QList<Room> &rooms, const Occupancy &occupancy)
{
    std::vector<SortKey> keys;
    keys.reserve(rooms.size());
    for (const Room &room : rooms) {
        keys.push_back({&room, scalars(room.id), occupancy.value(room.id, 0)});
    }
    std::stable_sort(keys.begin(), keys.end(), comesBefore);
    QList<Room> ordered;
    ordered.reserve(rooms.size());
    for (const SortKey &key : keys) {
        ordered.append(*key.room);
    }
    return ordered;
}

} // namespace RoomOrder
