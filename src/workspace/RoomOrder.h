#pragma once

#include "service/Room.h"

#include <QHash>
#include <QList>
#include <QString>

// The order in which a workspace's rooms are shown: pinned rooms first, in
// the order they were pinned; then the fullest rooms, newest first among
// equally full ones. Ids settle every remaining tie, so the order never
// depends on the order the service listed the rooms in.
namespace RoomOrder {

// Occupant count by room id; a room it lacks counts 0.
using Occupancy = QHash<QString, int>;

// Stable: rooms with the same id keep their relative order. Ids compare by
// Unicode scalar value after canonical decomposition, so two spellings of the
// same text are one id, whatever the locale.
QList<Room> sorted(const QList<Room> &rooms, const Occupancy &occupancy);

} // namespace RoomOrder
