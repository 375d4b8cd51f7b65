#pragma once

#include "service/RequestBodies.h"
#include "service/Room.h"
#include "service/Workspace.h"
#include "service/WorkspaceDetail.h"
#include "service/WorkspacesAPI.h"
#include "workspace/RoomListModel.h"
#include "workspace/RoomOrder.h"

#include <QJsonObject>
#include <QList>
// APIClient holds its session through a QPointer, which needs the full type.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>

#include <QCoroTask>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

// The signed-in user's workspaces, the one selected, its rooms in display
// order and the user's role there. The selection is remembered across
// launches under "lastWorkspaceId" in the defaults it is given.
//
// An answer is applied only to the state it was asked for: rooms, a room or
// a role that arrive after the selection moved to another workspace, and
// anything that arrives after clear(), are dropped, so neither another
// workspace's rooms nor a signed-out user's data come back.
class WorkspaceStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application has one workspace store.")
    Q_PROPERTY(QList<Workspace> workspaces READ workspaces NOTIFY workspacesChanged)
    Q_PROPERTY(std::optional<Workspace> selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(RoomListModel *rooms READ roomModel CONSTANT)
    // "MEMBER", "ADMIN" or "OWNER"; empty until the workspace detail arrives.
    Q_PROPERTY(QString role READ roleText NOTIFY roleChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool areRoomsAnswered READ areRoomsAnswered NOTIFY areRoomsAnsweredChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)

public:
    static inline const QString kLastWorkspaceKey = QStringLiteral("lastWorkspaceId");
    static inline const QString kRoomSaveFailed = QStringLiteral("Could not save that room.");

    WorkspaceStore(WorkspacesAPI api, QSettings &defaults, QObject *parent = nullptr);

    const QList<Workspace> &workspaces() const { return m_workspaces; }
    const std::optional<Workspace> &selected() const { return m_selected; }
    const QList<Room> &rooms() const { return m_rooms.rooms(); }
    RoomListModel *roomModel() { return &m_rooms; }
    const std::optional<WorkspaceRole> &role() const { return m_role; }
    QString roleText() const;
    // True while load() runs; overlapping loads share the one flag.
    bool isLoading() const { return m_isLoading; }
    // Whether the service answered (with rooms or an error) for the selected
    // workspace's rooms: until then an empty list says nothing.
    bool areRoomsAnswered() const { return m_areRoomsAnswered; }
    // The message of the last failed workspace load, room reload or room
    // change; empty when there is none.
    const QString &loadError() const { return m_loadError; }

    // Told, after the state moved there, when another workspace is selected.
    std::function<void(const Workspace &)> onWorkspaceChange;
    // Read once per sort; without it every room counts 0 occupants.
    std::function<RoomOrder::Occupancy()> occupancySnapshot;
    // Presence has news of who sits where. The rooms of a newly selected
    // workspace usually arrive before it does: they are sorted once more,
    // busiest first, the first time it says anyone sits anywhere, and left
    // in place after that, so rooms never move under the user's pointer.
    void noteOccupancy();
    // Whether someone chose a workspace on this computer before.
    bool remembersAWorkspace() const;

    // Never fails to its caller: failures end in loadError.
    QCoro::Task<> load();
    QCoro::Task<> select(Workspace workspace);
    QCoro::Task<> reloadRooms();
    // Nothing when no workspace is selected. Throws an APIError only.
    QCoro::Task<std::optional<Room>> createRoom(QString name, QString slug);
    // Throws an APIError only.
    QCoro::Task<Workspace> createWorkspace(QString name, std::optional<QString> slug);
    // Never fails to its caller: a failure sets loadError to kRoomSaveFailed.
    QCoro::Task<> updateRoom(Room room, std::optional<QString> name, std::optional<QString> slug,
                             std::optional<bool> pinned);
    // Throws whatever failed, as it came.
    QCoro::Task<Room> save(Room room, std::optional<QString> name, std::optional<QString> slug);
    // Puts a room another endpoint returned in place of the one with its id.
    void replace(const Room &room);
    // Throws whatever failed, as it came.
    QCoro::Task<> deleteRoom(Room room);
    // Forgets everything but the remembered workspace id and the callbacks.
    void clear();

signals:
    void workspacesChanged();
    void selectedChanged();
    void roomsChanged();
    void roleChanged();
    void isLoadingChanged();
    void areRoomsAnsweredChanged();
    void loadErrorChanged();

private:
    static QCoro::Task<> loadWorkspaces(QPointer<WorkspaceStore> self, WorkspacesAPI api, qint64 session);
    static QCoro::Task<> selectWorkspace(QPointer<WorkspaceStore> self, WorkspacesAPI api, Workspace workspace);
    static QCoro::Task<std::optional<WorkspaceRole>> fetchRole(WorkspacesAPI api, QString workspaceId);
    static QCoro::Task<> fetchRooms(QPointer<WorkspaceStore> self, WorkspacesAPI api, QString workspaceId,
                                    qint64 selection);
    static QCoro::Task<std::optional<Room>> postRoom(QPointer<WorkspaceStore> self, WorkspacesAPI api,
                                                     QString workspaceId, QString name, QString slug, qint64 selection);
    static QCoro::Task<Workspace> postWorkspace(QPointer<WorkspaceStore> self, WorkspacesAPI api, QString name,
                                                std::optional<QString> slug, qint64 session);
    static QCoro::Task<> patchRoomQuietly(QPointer<WorkspaceStore> self, WorkspacesAPI api, QString roomId,
                                          UpdateRoomRequest change, qint64 selection);
    static QCoro::Task<Room> patchRoom(QPointer<WorkspaceStore> self, WorkspacesAPI api, QString roomId,
                                       UpdateRoomRequest change, qint64 selection);
    static QCoro::Task<> removeRoom(QPointer<WorkspaceStore> self, WorkspacesAPI api, QString roomId, qint64 selection);
    static QCoro::Task<Room> sendRoomRequest(WorkspacesAPI api, QString method, QString path, QJsonObject body);

    Workspace chooseWorkspace() const;
    bool isSelected(const Workspace &workspace) const;
    void setSortedRooms(const QList<Room> &rooms);
    void setRooms(const QList<Room> &rooms);
    void addOrReplace(const Room &room);
    void replaceById(const Room &room);
    void appendOrReplace(const Workspace &workspace);
    void setWorkspaces(const QList<Workspace> &workspaces);
    void setSelected(const std::optional<Workspace> &workspace);
    void setRole(const std::optional<WorkspaceRole> &role);
    void setLoading(bool loading);
    void setRoomsAnswered(bool answered);
    void setLoadError(const QString &message);

    WorkspacesAPI m_api;
    QSettings &m_defaults;
    QList<Workspace> m_workspaces;
    std::optional<Workspace> m_selected;
    RoomListModel m_rooms;
    std::optional<WorkspaceRole> m_role;
    bool m_isLoading = false;
    bool m_areRoomsAnswered = false;
    QString m_loadError;
    // Raised by clear(): an answer asked for before it belongs to a user who
    // may have signed out.
    qint64 m_session = 0;
    // Raised by clear() and by every move of the selection to another
    // workspace: a room or role answer asked for before it is for a
    // workspace no longer shown.
    qint64 m_selection = 0;
    // From a workspace change until occupancy is first known.
    bool m_roomsAwaitOccupancy = false;
};
