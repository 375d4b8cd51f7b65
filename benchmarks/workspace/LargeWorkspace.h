#pragma once

// A large workspace for the benchmarks: 5,000 people in 500 rooms, ten to
// a room, and the "presence" frames the service sends about them.
#include "workspace/PresenceFrame.h"
#include "workspace/PresenceStore.h"
#include "workspace/RoomOrder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <vector>

namespace LargeWorkspace {

constexpr int kRooms = 500;
constexpr int kPeople = 5000;

inline QString roomId(int room)
{
    return QStringLiteral("room-%1").arg(room, 4, 10, QLatin1Char('0'));
}

inline QString userId(int person)
{
    return QStringLiteral("user_%1").arg(person, 5, 10, QLatin1Char('0'));
}

// The "presence" frame with everyone in their room, except that `moved`
// (when one is given) sits one room further on.
inline QByteArray presenceFrame(int moved = -1)
{
    QJsonObject rooms;
    QJsonObject people;
    std::vector<QJsonArray> occupants(kRooms);
    for (int person = 0; person < kPeople; ++person) {
        const int room = (person % kRooms + (person == moved ? 1 : 0)) % kRooms;
        occupants[std::size_t(room)].append(userId(person));
        people.insert(userId(person),
                      QJsonObject {{QStringLiteral("name"), QStringLiteral("Person %1").arg(person)},
                                   {QStringLiteral("avatarKey"), QStringLiteral("avatars/%1.png").arg(person)}});
    }
    for (int room = 0; room < kRooms; ++room) {
        rooms.insert(roomId(room), occupants[std::size_t(room)]);
    }
    const QJsonObject frame {
        {QStringLiteral("event"), QStringLiteral("presence")},
        {QStringLiteral("data"), QJsonObject {{QStringLiteral("rooms"), rooms}, {QStringLiteral("people"), people}}}};
    return QJsonDocument(frame).toJson(QJsonDocument::Compact);
}

inline QList<Room> workspaceRooms()
{
    QList<Room> rooms;
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int room = 0; room < kRooms; ++room) {
        Room listed;
        listed.id = roomId(room);
        listed.workspaceId = QStringLiteral("ws-1");
        listed.name = QStringLiteral("Room %1").arg(room);
        listed.slug = QStringLiteral("room-%1").arg(room);
        listed.createdAt = created.addSecs(room);
        rooms.append(listed);
    }
    return rooms;
}

inline RoomOrder::Occupancy occupancyOf(const PresenceStore &store)
{
    RoomOrder::Occupancy occupancy;
    for (auto room = store.occupants().begin(); room != store.occupants().end(); ++room) {
        occupancy.insert(room.key(), int(room.value().size()));
    }
    return occupancy;
}

// What the client does with one "presence" frame: the envelope, the
// snapshot, the store.
inline void receive(const QByteArray &bytes, PresenceStore &store)
{
    const std::optional<PresenceFrame> frame = PresenceFrame::read(bytes);
    if (!frame) {
        std::abort();
    }
    if (frame->snapshot) {
        store.apply(*frame->snapshot);
    }
}

} // namespace LargeWorkspace
