#pragma once

#include "service/Room.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>

// The selected workspace's rooms, in display order, for views to list.
class RoomListModel : public QAbstractListModel
{
    Q_OBJECT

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
    QList<Room> m_rooms;
};
