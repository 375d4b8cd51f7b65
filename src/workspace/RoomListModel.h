#pragma once

#include "service/Room.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

// The selected workspace's rooms, in display order, for views to list. A new
// list reaches views as removals, then the new order, then insertions, then
// changed rows, so a view keeps its scroll position and its delegates across
// updates. A few rooms out of place move row by row; a larger reorder (the
// first presence of a large workspace sorts every room) is one layout change,
// as row moves cost the whole list each.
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
    QList<int> matchRows(const QList<Room> &rooms) const;
    void removeRowsNotKept(const QList<bool> &kept);
    void reorderKeptRows(const QList<int> &order);
    void moveRowByRow(const QList<int> &order, const QList<bool> &staying);
    void changeLayout(const QList<int> &order);
    void insertNewRows(const QList<Room> &rooms, const QList<int> &sources);
    void updateChangedRows(const QList<Room> &rooms);

    QList<Room> m_rooms;
};
