/*
 * Carries out what the user asks of the workspace screen: opening room links, creating rooms and
 * workspaces, moving away, and acting on a single room. Work that has to be awaited runs in static
 * coroutines that hold a guarded pointer to the inputs instead of the model, and ends in none or
 * in a text to show. Steps that would lead away from a call are handed to the navigation guard as
 * actions, together with whether a call is on. The remaining commands act at once, on the model's
 * own view state, the stores, the call session or the shell's callbacks.
 */
#include "ui/workspacewindow/WorkspaceScreenModel.h"

#include "call/CallSession.h"
#include "call/CallState.h"
#include "foundation/Localization.h"
#include "service/AuthSession.h"
#include "ui/workspacewindow/RoomCardMenu.h"
#include "ui/workspacewindow/WebAddress.h"
#include "ui/workspacewindow/WorkspaceErrorTexts.h"
#include "workspace/WorkspaceStore.h"

// --- Opening a room link

QCoro::Task<std::optional<QString>> WorkspaceScreenModel::open(DeepLinkRoute route)
{
    // A plain function, not a coroutine: resolveAndOpen keeps its own copies of the pointer and
    // the route, so nothing reads this model after a suspension and the screen may close while the
    // request runs.
    return resolveAndOpen(m_inputs, std::move(route));
}

QCoro::Task<std::optional<QString>> WorkspaceScreenModel::resolveAndOpen(QPointer<WorkspaceScreenInputs> inputs,
                                                                         DeepLinkRoute route)
{
    if (!inputs) {
        co_return std::nullopt;
    }
    if (const auto *instant = route.as<DeepLinkRoute::Instant>()) {
        co_return co_await joinInstant(inputs, instant->code);
    }
    // A local of the coroutine, so the object stays in place while the request is awaited even if
    // the inputs go.
    const WorkspacesAPI api = inputs->api();
    std::optional<Room> room;
    // The exception is carried out of the handler so that success and failure both pass the check
    // of the inputs before anything else is done.
    std::exception_ptr failure;
    try {
        if (const auto *bySlug = route.as<DeepLinkRoute::Room>()) {
            room = co_await api.room(bySlug->workspaceSlug, bySlug->roomSlug);
        } else if (const auto *byId = route.as<DeepLinkRoute::RoomById>()) {
            room = co_await api.room(byId->roomId);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The inputs may have gone during the wait. Localization, call state and callback are all
    // reached through them, so this has to come before the failure is turned into text.
    if (!inputs) {
        co_return std::nullopt;
    }
    if (failure) {
        co_return WorkspaceErrorTexts::linkFailure(failure).text(*inputs->localization());
    }
    // A route of none of the handled kinds sends no request and throws nothing; it arrives here
    // with both the room and the failure empty.
    if (!room) {
        co_return DeepLinkFailure::of(DeepLinkFailure::Kind::notARoomLink).text(*inputs->localization());
    }
    // The call engine would refuse the room in silence and the dialog would
    // close as if it had worked.
    const CallState &state = inputs->call()->state();
    // Read after the request, so a call or a knock that began during the wait counts too.
    if (state.isInCall() || state.kind() == CallState::Kind::knocking) {
        co_return DeepLinkFailure::of(DeepLinkFailure::Kind::alreadyInCall).text(*inputs->localization());
    }
    // Handed on even when another workspace was chosen meanwhile.
    if (inputs->onOpenRoom) {
        inputs->onOpenRoom(*room);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> WorkspaceScreenModel::joinInstant(QPointer<WorkspaceScreenInputs> inputs,
                                                                      QString code)
{
    const AuthSession *session = inputs->session();
    // Joining needs a display name, so a session that counts as signed in but has no user is
    // refused as well.
    if (!session->isSignedIn() || !session->state().user()) {
        co_return DeepLinkFailure::of(DeepLinkFailure::Kind::signInRequired).text(*inputs->localization());
    }
    const QString displayName = session->state().user()->displayName();
    const bool joined = co_await inputs->call()->joinInstantRoom(code, displayName);
    // With the inputs gone there is no localization left to make a text from, so the result is
    // none, the same as for a join that worked.
    if (!inputs || joined) {
        co_return std::nullopt;
    }
    co_return DeepLinkFailure::of(DeepLinkFailure::Kind::alreadyInCall).text(*inputs->localization());
}

// --- Creating rooms and workspaces

QCoro::Task<std::optional<QString>> WorkspaceScreenModel::createRoom(QString name, QString slug)
{
    return sendCreateRoom(m_inputs, std::move(name), std::move(slug));
}

QCoro::Task<std::optional<QString>> WorkspaceScreenModel::sendCreateRoom(QPointer<WorkspaceScreenInputs> inputs,
                                                                         QString name, QString slug)
{
    if (!inputs) {
        co_return std::nullopt;
    }
    // The store creates nothing without a selected workspace; that is no
    // success to close the dialog on.
    const QString noWorkspace = inputs->localization()->text(QStringLiteral("workspace.createRoom.errorNoWorkspace"));
    if (!inputs->workspaces()->selected()) {
        co_return noWorkspace;
    }
    std::optional<Room> created;
    std::exception_ptr failure;
    try {
        created = co_await inputs->workspaces()->createRoom(name, slug);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!inputs) {
        co_return std::nullopt;
    }
    if (failure) {
        co_return WorkspaceErrorTexts::creationError(WorkspaceErrorTexts::Creation::room, failure,
                                                     *inputs->localization());
    }
    // The store can also come back with neither a room nor an exception. That gets the same text
    // as a missing selection, so that the dialog does not take it for success.
    if (!created) {
        co_return noWorkspace;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> WorkspaceScreenModel::createWorkspace(QString name, QString slug)
{
    // An empty slug is sent as none, while "acme" goes out as it is. createRoom makes no such
    // distinction and passes its slug on unchanged.
    std::optional<QString> sentSlug = slug.isEmpty() ? std::nullopt : std::optional(slug);
    return sendCreateWorkspace(m_inputs, std::move(name), std::move(sentSlug));
}

QCoro::Task<std::optional<QString>> WorkspaceScreenModel::sendCreateWorkspace(QPointer<WorkspaceScreenInputs> inputs,
                                                                              QString name, std::optional<QString> slug)
{
    if (!inputs) {
        co_return std::nullopt;
    }
    std::exception_ptr failure;
    try {
        co_await inputs->workspaces()->createWorkspace(name, slug);
    } catch (...) {
        failure = std::current_exception();
    }
    // No created value is looked at here: finishing without an exception is the success. A failure
    // is dropped when the inputs are gone, since its text needs their localization.
    if (!inputs || !failure) {
        co_return std::nullopt;
    }
    co_return WorkspaceErrorTexts::creationError(WorkspaceErrorTexts::Creation::workspace, failure,
                                                 *inputs->localization());
}

// --- Guarded navigation

void WorkspaceScreenModel::selectWorkspace(const QString &workspaceId)
{
    // With no workspace selected the comparison is false for every id, even an empty one, so a
    // first choice gets through. Choosing the current workspace again never reaches the guard.
    if (!m_inputs || m_selectedWorkspaceId == workspaceId) {
        return;
    }
    for (const Workspace &workspace : m_inputs->workspaces()->workspaces()) {
        if (workspace.id == workspaceId) {
            // The action may run only once the user confirms, so it owns a copy of the workspace
            // and a guarded pointer to the store. A reference into the list could dangle by then.
            const QPointer<WorkspaceStore> store = m_inputs->workspaces();
            m_guard.request(isInCall(), [store, workspace] {
                if (store) {
                    store->select(workspace);
                }
            });
            return;
        }
    }
}

void WorkspaceScreenModel::openWorkspaceSettings()
{
    const QPointer<WorkspaceScreenInputs> inputs = m_inputs;
    m_guard.request(isInCall(), [inputs] {
        // The selection is read when the action runs: confirming with none
        // selected opens nothing.
        if (!inputs || !inputs->workspaces()->selected() || !inputs->openExternally) {
            return;
        }
        // With the slug "acme" the parts appended to the web base address are "w", "acme" and
        // "settings".
        const QString slug = inputs->workspaces()->selected()->slug;
        inputs->openExternally(
            QUrl(WebAddress::appending(inputs->webBaseURL(), {QStringLiteral("w"), slug, QStringLiteral("settings")})));
    });
}

void WorkspaceScreenModel::signOut()
{
    const QPointer<WorkspaceScreenInputs> inputs = m_inputs;
    m_guard.request(isInCall(), [inputs] {
        // Checked when the action runs, because the inputs can go between the request and its
        // confirmation.
        if (inputs) {
            inputs->session()->startSignOut();
        }
    });
}

void WorkspaceScreenModel::confirmLeave()
{
    m_guard.confirm();
}

void WorkspaceScreenModel::cancelLeave()
{
    m_guard.cancel();
}

// --- Commands that act at once

void WorkspaceScreenModel::openSettings()
{
    if (m_inputs && m_inputs->onOpenSettings) {
        m_inputs->onOpenSettings();
    }
}

void WorkspaceScreenModel::showTranscripts()
{
    setSidebarBody(SidebarBody::transcripts);
    // Spoken after the switch, and also when the transcripts were already listed.
    emit announcement(text(QStringLiteral("workspace.sidebar.transcripts")));
}

void WorkspaceScreenModel::openTranscript(const Transcript &transcript)
{
    setOpenedTranscript(transcript);
}

void WorkspaceScreenModel::closeTranscript()
{
    setOpenedTranscript(std::nullopt);
}

void WorkspaceScreenModel::backToWorkspaces()
{
    setSidebarBody(SidebarBody::workspaces);
    emit announcement(text(QStringLiteral("workspace.sidebar.workspaces")));
}

void WorkspaceScreenModel::dismissCallNotice()
{
    if (m_inputs) {
        // The model keeps no flag of its own for the notice; the ending is acknowledged at the
        // call session.
        m_inputs->call()->acknowledgeEnding();
    }
}

// The call engine joins nothing while it knocks: rather than drop the click,
// the screen asks whether to stop waiting and join the other room instead.
void WorkspaceScreenModel::openRoom(const QString &roomId)
{
    const std::optional<Room> room = roomWithId(roomId);
    if (!room) {
        return;
    }
    const CallState &state = m_inputs->call()->state();
    if (state.kind() == CallState::Kind::knocking) {
        // While knocking on room A, a click on B stores B and brings up the notice; a click on A
        // itself stores an empty id, which also takes down a notice left from an earlier click.
        setKnockSwitchRoomId(state.roomId() == roomId ? QString() : roomId);
        return;
    }
    if (m_inputs->onOpenRoom) {
        m_inputs->onOpenRoom(*room);
    }
}

void WorkspaceScreenModel::stopWaiting()
{
    setKnockSwitchRoomId({});
    // None means that no other room is to follow; switchKnockedRoom passes the wanted room through
    // the same callback.
    if (m_inputs && m_inputs->onStopWaiting) {
        m_inputs->onStopWaiting(std::nullopt);
    }
}

void WorkspaceScreenModel::switchKnockedRoom()
{
    // The room is looked up before the id is cleared, since clearing also takes the notice down.
    // If the room no longer exists, the notice closes and the knock goes on.
    const std::optional<Room> wanted = m_inputs ? roomWithId(m_knockSwitchRoomId) : std::nullopt;
    setKnockSwitchRoomId({});
    if (wanted && m_inputs->onStopWaiting) {
        m_inputs->onStopWaiting(wanted);
    }
}

void WorkspaceScreenModel::dismissKnockSwitch()
{
    setKnockSwitchRoomId({});
}

void WorkspaceScreenModel::togglePin(const QString &roomId)
{
    if (const std::optional<Room> room = roomWithId(roomId)) {
        // The new value is the opposite of the store's current one, not of what the card shows: a
        // pinned room sends false. The other two optional arguments are left as none.
        m_inputs->workspaces()->updateRoom(*room, std::nullopt, std::nullopt, !room->isPinned());
    }
}

void WorkspaceScreenModel::openRoomSettings(const QString &roomId)
{
    // An id the store does not know is ignored, so the settings are not opened for a room that is
    // already gone.
    if (roomWithId(roomId)) {
        setEditingRoomId(roomId);
    }
}

void WorkspaceScreenModel::closeRoomSettings()
{
    setEditingRoomId({});
}

QVariantList WorkspaceScreenModel::menuEntries(const RoomCell &cell) const
{
    QVariantList entries;
    for (const RoomCardMenu::Entry &entry :
         RoomCardMenu::entries(cell.isLocked, cell.room.isPinned(), canManage(), cell.shareLink.has_value())) {
        // Separators carry the same three keys as items, with an empty title. The command travels
        // as an int, the form in which runMenuCommand takes it back.
        entries.append(QVariantMap {
            {QStringLiteral("kind"), entry.isSeparator ? QStringLiteral("separator") : QStringLiteral("item")},
            {QStringLiteral("title"), entry.isSeparator ? QString() : text(entry.titleKey)},
            {QStringLiteral("command"), int(entry.command)},
        });
    }
    return entries;
}

void WorkspaceScreenModel::runMenuCommand(const QString &roomId, int command)
{
    // Looked up among the cells on display rather than in the store, because the share link is
    // kept on the cell.
    const std::optional<RoomCell> cell = m_roomCells.roomCell(roomId);
    if (!cell) {
        return;
    }
    // A number that matches none of the cases does nothing.
    switch (RoomCardMenu::Command(command)) {
    case RoomCardMenu::Command::join: openRoom(roomId); break;
    case RoomCardMenu::Command::copyLink:
        if (cell->shareLink && m_inputs->copyText) {
            m_inputs->copyText(*cell->shareLink);
        }
        break;
    case RoomCardMenu::Command::togglePin: togglePin(roomId); break;
    case RoomCardMenu::Command::openSettings: openRoomSettings(roomId); break;
    }
}
