/*
 * Gathers the workspace, call, session and presence state into what the workspace screen displays.
 * Most changes go through followInputs(), which rebuilds the workspace rows and every room card
 * and then emits displayChanged. Presence changes take the shorter path of followPresence(), which
 * compares against a remembered snapshot and rebuilds only the cards that differ. The getters read
 * the stores on demand and give neutral values until setInputs() has been called.
 */
#include "ui/workspacewindow/WorkspaceScreenModel.h"

#include "call/CallSession.h"
#include "call/CallState.h"
#include "foundation/Localization.h"
#include "service/AuthSession.h"
#include "ui/kit/AvatarAddress.h"
#include "ui/workspacewindow/WebAddress.h"
#include "workspace/PresenceController.h"
#include "workspace/WorkspaceStore.h"

#include <algorithm>

WorkspaceScreenModel::WorkspaceScreenModel(QObject *parent)
    : QObject(parent)
{
    connect(&m_guard, &NavigationGuard::hasPendingChanged, this, &WorkspaceScreenModel::hasPendingNavigationChanged);
}

void WorkspaceScreenModel::setInputs(WorkspaceScreenInputs *inputs)
{
    // Inputs are accepted once, since the connections below are never undone and a second set
    // would leave the screen following both.
    if (m_inputs || !inputs) {
        return;
    }
    m_inputs = inputs;
    const auto update = [this] { followInputs(); };
    WorkspaceStore *store = inputs->workspaces();
    connect(store, &WorkspaceStore::workspacesChanged, this, update);
    connect(store, &WorkspaceStore::selectedChanged, this, update);
    connect(store, &WorkspaceStore::roomsChanged, this, update);
    connect(store, &WorkspaceStore::roleChanged, this, update);
    connect(store, &WorkspaceStore::areRoomsAnsweredChanged, this, update);
    connect(store, &WorkspaceStore::isLoadingChanged, this, update);
    connect(store, &WorkspaceStore::loadErrorChanged, this, update);
    connect(inputs->presence(), &PresenceController::lockedRoomsChanged, this, update);
    // Presence changes many times a second in a large workspace and reaches
    // nothing on this screen but the room cards.
    connect(inputs->presence()->store(), &PresenceStore::contentChanged, this, [this] { followPresence(); });
    // A call change needs the full pass: knocking alters a card's lock and text, and the end of a
    // knock closes the switch question.
    connect(inputs->call(), &CallSession::stateChanged, this, update);
    connect(inputs->session(), &AuthSession::stateChanged, this, update);
    connect(inputs->localization(), &Localization::localeChanged, this, update);
    // Taken over before the first pass, so that followSelection() sees no change and does not
    // reset the edited room or the opened transcript.
    m_selectedWorkspaceId = store->selected() ? std::optional(store->selected()->id) : std::nullopt;
    followInputs();
    emit inputsChanged();
}

void WorkspaceScreenModel::followInputs()
{
    if (!m_inputs) {
        return;
    }
    // Must come before the rows are built, because they mark the current workspace by
    // m_selectedWorkspaceId. With nothing selected the empty optional equals no id, and no row is
    // current.
    followSelection();
    QList<WorkspaceRow> rows;
    for (const Workspace &workspace : m_inputs->workspaces()->workspaces()) {
        rows.append({workspace.id, workspace.name, m_selectedWorkspaceId == workspace.id});
    }
    m_workspaceRows.setRows(rows);
    rebuildRoomCells();
    // The question whether to switch rooms makes sense only during a knock, so it is withdrawn
    // once the call is in any other state.
    if (m_inputs->call()->state().kind() != CallState::Kind::knocking) {
        setKnockSwitchRoomId({});
    }
    // Emitted last, so that whoever rereads the getters finds rows and cards already up to date.
    emit displayChanged();
}

// Reacts only to a different workspace id. A renamed workspace keeps its id, so an edited room or
// opened transcript survives the update.
void WorkspaceScreenModel::followSelection()
{
    const std::optional<Workspace> &selected = m_inputs->workspaces()->selected();
    const std::optional<QString> id = selected ? std::optional(selected->id) : std::nullopt;
    if (id == m_selectedWorkspaceId) {
        return;
    }
    m_selectedWorkspaceId = id;
    // Both belong to the workspace that was left.
    setEditingRoomId({});
    setOpenedTranscript(std::nullopt);
}

void WorkspaceScreenModel::rebuildRoomCells()
{
    if (!m_inputs) {
        return;
    }
    // The snapshot is renewed along with the full rebuild, so the next presence change is compared
    // with what these cards show.
    rememberShownPresence();
    m_roomCells.setRoomCells(buildRoomCells());
}

// A card costs its menu, its label and an address for every avatar: only the
// cards whose occupants, or what is known of them, changed are built again.
void WorkspaceScreenModel::followPresence()
{
    if (!m_inputs) {
        return;
    }
    QList<RoomCell> cells = m_roomCells.roomCells();
    bool changed = false;
    for (RoomCell &cell : cells) {
        if (presenceDiffers(cell.room.id)) {
            // Built from the room already in the card, as presence does not change the room
            // itself; changes to the room list come through followInputs().
            cell = roomCellFor(cell.room);
            changed = true;
        }
    }
    // Must follow the loop: renewed earlier, the snapshot would equal the current presence and no
    // card would be rebuilt. It is renewed even if no card changed, since people outside these
    // rooms may have.
    rememberShownPresence();
    if (changed) {
        m_roomCells.setRoomCells(cells);
    }
}

bool WorkspaceScreenModel::presenceDiffers(const QString &roomId) const
{
    const PresenceStore *presence = m_inputs->presence()->store();
    const QStringList userIds = presence->occupants().value(roomId);
    // The comparison respects order, as the avatars are listed in this order: a, b against b, a
    // counts as a change. A room absent from both maps compares as two empty lists.
    if (userIds != m_shownOccupants.value(roomId)) {
        return true;
    }
    // The snapshot is an implicitly shared copy. While it still shares its data with the store,
    // nobody's details have changed, and the comparison person by person can be skipped.
    if (presence->people().isSharedWith(m_shownPeople)) {
        return false;
    }
    // Only this room's occupants are compared, so a new name or avatar of someone elsewhere does
    // not rebuild the card.
    return std::any_of(userIds.begin(), userIds.end(), [&](const QString &userId) {
        return presence->people().value(userId) != m_shownPeople.value(userId);
    });
}

// These are cheap copies: Qt containers share their data until one side is written to.
void WorkspaceScreenModel::rememberShownPresence()
{
    m_shownOccupants = m_inputs->presence()->store()->occupants();
    m_shownPeople = m_inputs->presence()->store()->people();
}

QList<RoomCell> WorkspaceScreenModel::buildRoomCells() const
{
    QList<RoomCell> cells;
    for (const Room &room : m_inputs->workspaces()->rooms()) {
        cells.append(roomCellFor(room));
    }
    return cells;
}

// Fills the card in dependent order: the knock decides the lock, the lock and the occupants enter
// the spoken label, and the menu is built last from the filled card. Needs m_inputs, which the
// callers have checked.
RoomCell WorkspaceScreenModel::roomCellFor(const Room &room) const
{
    RoomCell cell;
    cell.key = room.id;
    cell.room = room;
    const std::optional<KnockState> knock = knockState(room);
    // The tray counts the room's own flag too; a knock shows even on a room
    // that nobody reported locked, since the service refused the join.
    cell.isKnocking = knock.has_value();
    cell.isLocked
        = m_inputs->presence()->lockedRooms().contains(room.id) || room.locked.value_or(false) || cell.isKnocking;
    // Set even for a room that is not locked; the text enters the label only when isLocked holds.
    cell.lockText = text(!knock                              ? QStringLiteral("workspace.roomCard.locked")
                             : *knock == KnockState::waiting ? QStringLiteral("workspace.roomCard.knockWaiting")
                                                             : QStringLiteral("workspace.roomCard.knockUnavailable"));
    cell.occupants = occupants(room);
    cell.shareLink = shareLink(room);
    // Parts are added only where they apply: a pinned, locked, persistent room with two people
    // reads as name, pinned, locked, and the inside text for 2, joined by commas.
    QStringList label {room.name};
    if (room.isPinned()) {
        label.append(text(QStringLiteral("workspace.roomCard.a11yPinned")));
    }
    if (!room.isPersistent) {
        label.append(text(QStringLiteral("workspace.roomCard.a11yInstant")));
    }
    if (cell.isLocked) {
        label.append(cell.lockText);
    }
    label.append(cell.occupants.isEmpty()
                     ? text(QStringLiteral("workspace.roomCard.a11yEmpty"))
                     : m_inputs->localization()->format(QStringLiteral("workspace.roomCard.a11yInside"),
                                                        {qint64(cell.occupants.size())}));
    cell.accessibilityLabel = label.join(QStringLiteral(", "));
    cell.menu = menuEntries(cell);
    return cell;
}

QList<RoomOccupant> WorkspaceScreenModel::occupants(const Room &room) const
{
    const PresenceStore *presence = m_inputs->presence()->store();
    const QString guest = text(QStringLiteral("room.bubbles.guest"));
    const QString someone = text(QStringLiteral("common.someone"));
    QList<RoomOccupant> occupants;
    for (const QString &userId : presence->occupants().value(room.id)) {
        const auto person = presence->people().constFind(userId);
        // Someone present without an entry in people is still listed, with no avatar key;
        // displayName() receives the guest and someone texts to name them.
        const std::optional<QString> avatarKey = person == presence->people().cend() ? std::nullopt : person->avatarKey;
        occupants.append({userId, presence->displayName(userId, {}, guest, someone),
                          AvatarAddress::resolve(avatarKey, m_inputs->apiBaseURL())});
    }
    return occupants;
}

std::optional<WorkspaceScreenModel::KnockState> WorkspaceScreenModel::knockState(const Room &room) const
{
    const CallState &state = m_inputs->call()->state();
    // A knock concerns one room only, so all other cards get nullopt and keep their ordinary lock
    // state.
    if (state.kind() != CallState::Kind::knocking || state.roomId() != room.id) {
        return std::nullopt;
    }
    return state.isReachingAnyone() ? KnockState::waiting : KnockState::unanswered;
}

std::optional<QString> WorkspaceScreenModel::shareLink(const Room &room) const
{
    const std::optional<Workspace> &selected = m_inputs->workspaces()->selected();
    if (!selected) {
        return std::nullopt;
    }
    // Joins both slugs to the web base: workspace "team" and room "daily" give base/r/team/daily.
    // Without a selected workspace there is no slug to use, hence no link.
    return WebAddress::appending(m_inputs->webBaseURL(), {QStringLiteral("r"), selected->slug, room.slug});
}

QString WorkspaceScreenModel::knockSwitchTitle() const
{
    if (!m_inputs || m_knockSwitchRoomId.isEmpty()) {
        return {};
    }
    // The title names the room being knocked on, taken from the call, while the message names the
    // room wanted instead. A knocked room missing from the list, such as one of another workspace,
    // gets a general wording.
    const std::optional<Room> knocked = roomWithId(m_inputs->call()->state().roomId());
    return m_inputs->localization()->format(QStringLiteral("workspace.knockSwitch.title"),
                                            {knocked ? knocked->name : text(QStringLiteral("macApp.menu.theRoom"))});
}

QString WorkspaceScreenModel::knockSwitchMessage() const
{
    // An empty or vanished room id finds no room, and the message stays empty.
    const std::optional<Room> wanted = m_inputs ? roomWithId(m_knockSwitchRoomId) : std::nullopt;
    if (!wanted) {
        return {};
    }
    return m_inputs->localization()->format(QStringLiteral("workspace.knockSwitch.message"), {wanted->name});
}

// Like the setters below, it emits only on a real change. followInputs() calls it on every pass
// outside a knock, and most of those must stay silent.
void WorkspaceScreenModel::setKnockSwitchRoomId(const QString &roomId)
{
    if (m_knockSwitchRoomId != roomId) {
        m_knockSwitchRoomId = roomId;
        emit knockSwitchChanged();
    }
}

QString WorkspaceScreenModel::sidebarBody() const
{
    return m_sidebarBody == SidebarBody::workspaces ? QStringLiteral("workspaces") : QStringLiteral("transcripts");
}

void WorkspaceScreenModel::setSidebarBody(SidebarBody body)
{
    if (m_sidebarBody != body) {
        m_sidebarBody = body;
        emit sidebarBodyChanged();
    }
}

void WorkspaceScreenModel::setNamingRoom(bool naming)
{
    if (m_isNamingRoom != naming) {
        m_isNamingRoom = naming;
        emit isNamingRoomChanged();
    }
}

void WorkspaceScreenModel::setJoiningByLink(bool joining)
{
    if (m_isJoiningByLink != joining) {
        m_isJoiningByLink = joining;
        emit isJoiningByLinkChanged();
    }
}

void WorkspaceScreenModel::setNamingWorkspace(bool naming)
{
    if (m_isNamingWorkspace != naming) {
        m_isNamingWorkspace = naming;
        emit isNamingWorkspaceChanged();
    }
}

void WorkspaceScreenModel::setEditingRoomId(const QString &roomId)
{
    if (m_editingRoomId != roomId) {
        m_editingRoomId = roomId;
        emit editingRoomIdChanged();
    }
}

void WorkspaceScreenModel::setOpenedTranscript(const std::optional<Transcript> &transcript)
{
    if (m_openedTranscript != transcript) {
        m_openedTranscript = transcript;
        emit openedTranscriptChanged();
    }
}

QString WorkspaceScreenModel::workspaceName() const
{
    // The conditional yields a temporary copy, whose life the reference extends to the end of the
    // function.
    const std::optional<Workspace> &selected = m_inputs ? m_inputs->workspaces()->selected() : std::nullopt;
    return selected ? selected->name : QStringLiteral("\u2026");
}

QString WorkspaceScreenModel::workspaceSlug() const
{
    const std::optional<Workspace> &selected = m_inputs ? m_inputs->workspaces()->selected() : std::nullopt;
    return selected ? selected->slug : QString();
}

QString WorkspaceScreenModel::userDisplayName() const
{
    const std::optional<User> &user = m_inputs ? m_inputs->session()->state().user() : std::nullopt;
    // Having a user is not enough: one still held by a session that is not signed in is not shown.
    return user && m_inputs->session()->isSignedIn() ? user->displayName() : QString();
}

QString WorkspaceScreenModel::userEmail() const
{
    const std::optional<User> &user = m_inputs ? m_inputs->session()->state().user() : std::nullopt;
    return user && m_inputs->session()->isSignedIn() ? user->email : QString();
}

QUrl WorkspaceScreenModel::userAvatarURL() const
{
    const std::optional<User> &user = m_inputs ? m_inputs->session()->state().user() : std::nullopt;
    if (!user || !m_inputs->session()->isSignedIn()) {
        return {};
    }
    // An avatar address that cannot be resolved becomes an empty URL, the same as no user.
    return AvatarAddress::resolve(user->avatarUrl, m_inputs->apiBaseURL()).value_or(QUrl());
}

bool WorkspaceScreenModel::canManage() const
{
    const std::optional<WorkspaceRole> role = m_inputs ? m_inputs->workspaces()->role() : std::nullopt;
    // An unknown role is an empty optional, equal to neither value, so managing stays off until
    // the role is known.
    return role == WorkspaceRole::admin || role == WorkspaceRole::owner;
}

// Before a workspace is chosen the rooms are on their way while the
// workspaces load; a user without any workspace has none coming.
bool WorkspaceScreenModel::isLoadingRooms() const
{
    // A load error comes first: whatever the other flags say, the rooms then no longer count as
    // loading.
    if (!m_inputs || !m_inputs->workspaces()->loadError().isEmpty()) {
        return false;
    }
    const WorkspaceStore *store = m_inputs->workspaces();
    return store->selected() ? !store->areRoomsAnswered() : store->isLoading();
}

bool WorkspaceScreenModel::showsCallNotice() const
{
    // The reason is required too, since callNoticeMessage() dereferences it after this check.
    return m_inputs && m_inputs->call()->state().kind() == CallState::Kind::failed
        && m_inputs->call()->state().reason();
}

QString WorkspaceScreenModel::callNoticeMessage() const
{
    return showsCallNotice() ? m_inputs->call()->state().reason()->message(*m_inputs->localization()) : QString();
}

bool WorkspaceScreenModel::isInCall() const
{
    return m_inputs && m_inputs->call()->isInCall();
}

// Does not check m_inputs, so callers must do so first.
QString WorkspaceScreenModel::text(const QString &key) const
{
    return m_inputs->localization()->text(key);
}

// Returns a copy, which stays valid if the store replaces its list. Only rooms currently in the
// store are found.
std::optional<Room> WorkspaceScreenModel::roomWithId(const QString &roomId) const
{
    if (!m_inputs) {
        return std::nullopt;
    }
    for (const Room &room : m_inputs->workspaces()->rooms()) {
        if (room.id == roomId) {
            return room;
        }
    }
    return std::nullopt;
}
