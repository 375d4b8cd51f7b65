/*
 * Keeps the workspaces, the selected one, its rooms and the user's role in step with the service.
 * Public methods hand a guarded pointer to the store, a copy of the API and a counter value to
 * coroutines, which may outlive the store. After a wait these check that the store still exists
 * and that the counter has not moved before they write an answer into it. m_session moves on
 * clear, m_selection on clear and on a change of workspace. Room lists pass through RoomOrder and
 * the list model, and the setters signal only real changes.
 */
#include "workspace/WorkspaceStore.h"

#include "foundation/JsonReader.h"
#include "service/APIError.h"
#include "service/PathSegment.h"

#include <QUrl>

#include <exception>

namespace {

// A finished task for methods that are not coroutines themselves, so callers can await them even
// when there is nothing to do.
QCoro::Task<> nothingToWaitFor()
{
    co_return;
}

QCoro::Task<std::optional<Room>> noRoom()
{
    co_return std::nullopt;
}

// Callers are told of failures as the service's error type: anything that
// never became an answer (a token, an answer that does not decode) reads as
// the service being out of reach.
APIError asAPIError(const std::exception_ptr &error, const QUrl &baseURL)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        return apiError;
    } catch (...) {
        return APIError::transport(baseURL);
    }
}

QString roomPath(const QString &roomId)
{
    return QStringLiteral("/rooms/") + PathSegment::encode(roomId);
}

} // namespace

WorkspaceStore::WorkspaceStore(WorkspacesAPI api, QSettings &defaults, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_defaults(defaults)
    , m_rooms(this)
{
}

QString WorkspaceStore::roleText() const
{
    return m_role ? toText(*m_role) : QString();
}

QCoro::Task<> WorkspaceStore::load()
{
    // Raised before the request starts; loadWorkspaces lowers it again when it ends and the store
    // still exists.
    setLoading(true);
    setLoadError({});
    return loadWorkspaces(QPointer(this), m_api, m_session);
}

QCoro::Task<> WorkspaceStore::select(Workspace workspace)
{
    return selectWorkspace(QPointer(this), m_api, std::move(workspace));
}

QCoro::Task<> WorkspaceStore::reloadRooms()
{
    if (!m_selected) {
        return nothingToWaitFor();
    }
    // The current m_selection goes along as a ticket: if another workspace is selected before the
    // rooms arrive, fetchRooms drops them. A reload does not move the counter, so it leaves other
    // requests for this workspace valid.
    return fetchRooms(QPointer(this), m_api, m_selected->id, m_selection);
}

QCoro::Task<std::optional<Room>> WorkspaceStore::createRoom(QString name, QString slug)
{
    if (!m_selected) {
        return noRoom();
    }
    return postRoom(QPointer(this), m_api, m_selected->id, std::move(name), std::move(slug), m_selection);
}

QCoro::Task<Workspace> WorkspaceStore::createWorkspace(QString name, std::optional<QString> slug)
{
    return postWorkspace(QPointer(this), m_api, std::move(name), std::move(slug), m_session);
}

QCoro::Task<> WorkspaceStore::updateRoom(Room room, std::optional<QString> name, std::optional<QString> slug,
                                         std::optional<bool> pinned)
{
    UpdateRoomRequest change {std::move(name), std::move(slug), pinned};
    // The quiet variant turns a failure into loadError, whereas save lets it through to the
    // awaiting caller.
    return patchRoomQuietly(QPointer(this), m_api, room.id, std::move(change), m_selection);
}

QCoro::Task<Room> WorkspaceStore::save(Room room, std::optional<QString> name, std::optional<QString> slug)
{
    UpdateRoomRequest change {std::move(name), std::move(slug), std::nullopt};
    return patchRoom(QPointer(this), m_api, room.id, std::move(change), m_selection);
}

void WorkspaceStore::replace(const Room &room)
{
    replaceById(room);
}

QCoro::Task<> WorkspaceStore::deleteRoom(Room room)
{
    return removeRoom(QPointer(this), m_api, room.id, m_selection);
}

void WorkspaceStore::clear()
{
    // The counters move before any state is emptied, so an answer still on its way cannot refill
    // the store. A load begun in session 3 finds 4 when it resumes and drops its list.
    ++m_session;
    ++m_selection;
    setWorkspaces({});
    setSelected(std::nullopt);
    setRole(std::nullopt);
    setRooms({});
    setRoomsAnswered(false);
    setLoadError({});
    m_roomsAwaitOccupancy = false;
}

QCoro::Task<> WorkspaceStore::loadWorkspaces(QPointer<WorkspaceStore> self, WorkspacesAPI api, qint64 session)
{
    std::optional<QList<Workspace>> listed;
    QString failure;
    try {
        listed = co_await api.listWorkspaces();
    } catch (...) {
        // The address comes from the coroutine's own copy of the API, because the store may be
        // gone by now.
        failure = asAPIError(std::current_exception(), api.api().baseURL()).message();
    }
    if (!self) {
        co_return;
    }
    // clear() does not touch the loading flag, so a load it has overtaken still lowers the flag
    // while discarding its list.
    if (self->m_session != session) {
        self->setLoading(false);
        co_return;
    }
    if (!listed) {
        self->setLoadError(failure);
        self->setLoading(false);
        co_return;
    }
    self->setWorkspaces(*listed);
    // chooseWorkspace takes the first entry as its last resort, so it must not be called with an
    // empty list.
    if (!listed->isEmpty()) {
        // Loading lasts until the rooms and role of the chosen workspace have been dealt with. The
        // store can vanish during this wait too, hence the second check of self.
        co_await self->select(self->chooseWorkspace());
    }
    if (self) {
        self->setLoading(false);
    }
}

QCoro::Task<> WorkspaceStore::selectWorkspace(QPointer<WorkspaceStore> self, WorkspacesAPI api, Workspace workspace)
{
    // Has to be worked out before setSelected, after which the workspace would match itself every
    // time.
    const bool same = self->isSelected(workspace);
    // Also done for the workspace already selected, so that newer details under the same id are
    // taken over while its rooms and role stay in place.
    self->setSelected(workspace);
    if (!same) {
        ++self->m_selection;
        self->setRole(std::nullopt);
    }
    self->m_defaults.setValue(kLastWorkspaceKey, workspace.id);
    if (!same) {
        self->setRooms({});
        self->setRoomsAnswered(false);
        // The new rooms may arrive before any occupancy is known; this lets noteOccupancy sort
        // them once more when it is.
        self->m_roomsAwaitOccupancy = true;
        // The callback is copied out first, so it stays alive during the call even if it destroys
        // the store; self is checked right after for the same reason.
        if (const auto tell = self->onWorkspaceChange) {
            tell(workspace);
        }
        if (!self) {
            co_return;
        }
    }
    const qint64 selection = self->m_selection;
    // A QCoro task starts running when it is called, so the role request is already under way
    // while the rooms are awaited. Awaiting it afterwards only collects the result.
    QCoro::Task<std::optional<WorkspaceRole>> role = fetchRole(api, workspace.id);
    co_await fetchRooms(self, api, workspace.id, selection);
    const std::optional<WorkspaceRole> known = co_await std::move(role);
    // Both waits may have outlasted the selection; a late role must not be shown for another
    // workspace.
    if (self && self->m_selection == selection) {
        self->setRole(known);
    }
}

// A detail that cannot be had leaves the role unknown, which only hides the
// room management that the service would refuse anyway.
QCoro::Task<std::optional<WorkspaceRole>> WorkspaceStore::fetchRole(WorkspacesAPI api, QString workspaceId)
{
    std::optional<WorkspaceDetail> detail;
    try {
        detail = co_await api.workspaceDetail(std::move(workspaceId));
    } catch (...) {
        co_return std::nullopt;
    }
    // first() needs an element, so an empty member list is answered as an unknown role.
    if (detail->members.isEmpty()) {
        co_return std::nullopt;
    }
    co_return detail->members.first().role;
}

QCoro::Task<> WorkspaceStore::fetchRooms(QPointer<WorkspaceStore> self, WorkspacesAPI api, QString workspaceId,
                                         qint64 selection)
{
    std::optional<QList<Room>> listed;
    QString failure;
    try {
        listed = co_await api.listRooms(std::move(workspaceId));
    } catch (...) {
        failure = asAPIError(std::current_exception(), api.api().baseURL()).message();
    }
    // If the request left with selection 5 and the user has moved on to 6, neither its rooms nor
    // its error belongs on screen.
    if (!self || self->m_selection != selection) {
        co_return;
    }
    if (!listed) {
        // A failure counts as an answer too, so that waiting for the rooms ends; those already
        // listed stay.
        self->setRoomsAnswered(true);
        self->setLoadError(failure);
        co_return;
    }
    // The rooms go in before the answered flag, so a handler of areRoomsAnsweredChanged finds them
    // in the list.
    self->setSortedRooms(*listed);
    self->setRoomsAnswered(true);
    self->setLoadError({});
}

QCoro::Task<std::optional<Room>> WorkspaceStore::postRoom(QPointer<WorkspaceStore> self, WorkspacesAPI api,
                                                          QString workspaceId, QString name, QString slug,
                                                          qint64 selection)
{
    std::optional<Room> created;
    try {
        const QString path
            = QStringLiteral("/workspaces/") + PathSegment::encode(workspaceId) + QStringLiteral("/rooms");
        const CreateRoomRequest body {std::move(name), std::move(slug)};
        created = co_await sendRoomRequest(api, QStringLiteral("POST"), path, body.toJson());
    } catch (...) {
        throw asAPIError(std::current_exception(), api.api().baseURL());
    }
    // A changed selection only keeps the room out of the list now shown: it has been created all
    // the same and is returned to the caller.
    if (self && self->m_selection == selection) {
        self->addOrReplace(*created);
    }
    co_return created;
}

QCoro::Task<Workspace> WorkspaceStore::postWorkspace(QPointer<WorkspaceStore> self, WorkspacesAPI api, QString name,
                                                     std::optional<QString> slug, qint64 session)
{
    std::optional<Workspace> created;
    try {
        created = co_await api.createWorkspace(std::move(name), std::move(slug));
    } catch (...) {
        throw asAPIError(std::current_exception(), api.api().baseURL());
    }
    // Checked against the session rather than the selection, since a new workspace belongs in the
    // list whichever one is selected meanwhile. The caller gets its answer only after the
    // following select has finished.
    if (self && self->m_session == session) {
        self->appendOrReplace(*created);
        co_await self->select(*created);
    }
    co_return *created;
}

QCoro::Task<> WorkspaceStore::patchRoomQuietly(QPointer<WorkspaceStore> self, WorkspacesAPI api, QString roomId,
                                               UpdateRoomRequest change, qint64 selection)
{
    bool failed = false;
    try {
        // self is passed as a copy because it is needed again below to report a failure.
        co_await patchRoom(self, api, std::move(roomId), std::move(change), selection);
    } catch (...) {
        failed = true;
    }
    if (failed && self && self->m_selection == selection) {
        self->setLoadError(kRoomSaveFailed);
    }
}

QCoro::Task<Room> WorkspaceStore::patchRoom(QPointer<WorkspaceStore> self, WorkspacesAPI api, QString roomId,
                                            UpdateRoomRequest change, qint64 selection)
{
    // Nothing is caught here, so a failed request leaves the list as it was and the exception goes
    // to whoever awaits.
    const Room updated = co_await sendRoomRequest(api, QStringLiteral("PATCH"), roomPath(roomId), change.toJson());
    if (self && self->m_selection == selection) {
        self->replaceById(updated);
    }
    co_return updated;
}

QCoro::Task<> WorkspaceStore::removeRoom(QPointer<WorkspaceStore> self, WorkspacesAPI api, QString roomId,
                                         qint64 selection)
{
    // The room leaves the list only once the service has deleted it; a failure throws from here.
    // roomId is not moved away, as the removal below still compares with it.
    co_await api.deleteRoom(roomId);
    if (!self || self->m_selection != selection) {
        co_return;
    }
    QList<Room> remaining = self->rooms();
    remaining.removeIf([&roomId](const Room &room) { return room.id == roomId; });
    // Taking a room out keeps the others in order, so no new sort is needed.
    self->setRooms(remaining);
}

QCoro::Task<Room> WorkspaceStore::sendRoomRequest(WorkspacesAPI api, QString method, QString path, QJsonObject body)
{
    // accessToken() gives a callable, and calling it gives the token to await. If that throws, no
    // request is sent.
    const QString token = co_await api.accessToken()();
    const QByteArray answer = co_await api.api().sendReturningData(std::move(method), std::move(path), body, token);
    co_return Room::fromJson(JsonReader::fromDocument(answer));
}

Workspace WorkspaceStore::chooseWorkspace() const
{
    const QString remembered = m_defaults.value(kLastWorkspaceKey).toString();
    for (const Workspace &workspace : m_workspaces) {
        if (!remembered.isEmpty() && workspace.id == remembered) {
            return workspace;
        }
    }
    // Used when nothing is remembered or the remembered workspace is no longer listed; the list
    // must not be empty.
    return m_workspaces.first();
}

bool WorkspaceStore::isSelected(const Workspace &workspace) const
{
    // Compares ids only, so a fresh copy of the workspace with a new name still counts as the
    // selected one.
    return m_selected && m_selected->id == workspace.id;
}

void WorkspaceStore::noteOccupancy()
{
    // Sorts at most once per change of workspace, so that rooms do not jump about with each later
    // presence update.
    if (!m_roomsAwaitOccupancy) {
        return;
    }
    const RoomOrder::Occupancy occupancy = occupancySnapshot ? occupancySnapshot() : RoomOrder::Occupancy();
    // No occupancy yet: the flag stays up and the next call tries again.
    if (occupancy.isEmpty()) {
        return;
    }
    // Lowered even if the rooms have not arrived; fetchRooms then sorts them by occupancy itself.
    m_roomsAwaitOccupancy = false;
    setRooms(RoomOrder::sorted(rooms(), occupancy));
}

bool WorkspaceStore::remembersAWorkspace() const
{
    // Remains true after clear(), which leaves the settings alone.
    return m_defaults.contains(kLastWorkspaceKey);
}

void WorkspaceStore::setSortedRooms(const QList<Room> &rooms)
{
    // Without a callback each room counts as empty, so unpinned rooms go newest first.
    const RoomOrder::Occupancy occupancy = occupancySnapshot ? occupancySnapshot() : RoomOrder::Occupancy();
    setRooms(RoomOrder::sorted(rooms, occupancy));
}

void WorkspaceStore::setRooms(const QList<Room> &rooms)
{
    // An equal list makes the model return false, and no signal is sent.
    if (m_rooms.setRooms(rooms)) {
        emit roomsChanged();
    }
}

// A room can already be listed when it arrives here: the presence channel's
// news of it may have reloaded the rooms first. It is still one room.
void WorkspaceStore::addOrReplace(const Room &room)
{
    QList<Room> rooms = m_rooms.rooms();
    rooms.removeIf([&room](const Room &listed) { return listed.id == room.id; });
    // The place in the list does not matter here, since the sort that follows decides it.
    rooms.append(room);
    setSortedRooms(rooms);
}

void WorkspaceStore::replaceById(const Room &room)
{
    QList<Room> rooms = m_rooms.rooms();
    // A room that is not listed is ignored rather than added, so a late answer to a change cannot
    // bring back a deleted room.
    std::replace_if(
        rooms.begin(), rooms.end(), [&room](const Room &listed) { return listed.id == room.id; }, room);
    setSortedRooms(rooms);
}

void WorkspaceStore::appendOrReplace(const Workspace &workspace)
{
    QList<Workspace> workspaces = m_workspaces;
    // A workspace already listed is replaced in place and keeps its position; a new one goes last.
    const auto listed = std::find_if(workspaces.begin(), workspaces.end(),
                                     [&workspace](const Workspace &candidate) { return candidate.id == workspace.id; });
    if (listed != workspaces.end()) {
        *listed = workspace;
    } else {
        workspaces.append(workspace);
    }
    setWorkspaces(workspaces);
}

void WorkspaceStore::setWorkspaces(const QList<Workspace> &workspaces)
{
    if (m_workspaces == workspaces) {
        return;
    }
    // Stored before the signal, here and in the setters below, so that handlers read the new
    // value.
    m_workspaces = workspaces;
    emit workspacesChanged();
}

void WorkspaceStore::setSelected(const std::optional<Workspace> &workspace)
{
    if (m_selected == workspace) {
        return;
    }
    m_selected = workspace;
    emit selectedChanged();
}

void WorkspaceStore::setRole(const std::optional<WorkspaceRole> &role)
{
    if (m_role == role) {
        return;
    }
    m_role = role;
    emit roleChanged();
}

void WorkspaceStore::setRoomsAnswered(bool answered)
{
    if (answered != m_areRoomsAnswered) {
        m_areRoomsAnswered = answered;
        emit areRoomsAnsweredChanged();
    }
}

void WorkspaceStore::setLoading(bool loading)
{
    if (m_isLoading == loading) {
        return;
    }
    m_isLoading = loading;
    emit isLoadingChanged();
}

void WorkspaceStore::setLoadError(const QString &message)
{
    if (m_loadError == message) {
        return;
    }
    m_loadError = message;
    emit loadErrorChanged();
}
