#pragma once

#include "service/Room.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

// The selected workspace's rooms, in display order, for views to list. A new
// list reaches views row by row (removals, moves, insertions, changed rows),
// so a view keeps its scroll position and its delegates across updates.
class RoomListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The workspace store owns its room list.")

public:
    enum RoomRole {
        IdRole = Qt::UserRole + 1,
        WorkspaceIdRole,
        NameRole,
        SlugRole,
        IsPersistentRole,
        InviteCodeRole,
        ExpiresAtRole,
        PinnedAtRole,
        IsPinnedRole,
        LockedRole,
        CreatedAtRole,
    };
    Q_ENUM(RoomRole)

    using QAbstractListModel::QAbstractListModel;

    const QList<Room> &rooms() const { return m_rooms; }
    // Returns whether anything changed; an equal list leaves views alone.
    bool setRooms(const QList<Room> &rooms);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void removeRoomsNotIn(const QList<Room> &rooms);
    void placeRoom(const Room &room, int row);

    QList<Room> m_rooms;
};
