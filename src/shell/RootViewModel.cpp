/*
 * Works out the main window's screen, room name and title on each read from the session, call,
 * workspace and presence objects, keeping no copy that could go stale. The constructor turns those
 * objects' signals into its own, which make QML read again. Commands go the other way, to
 * callbacks the shell installs; one not installed is skipped.
 */
#include "shell/RootViewModel.h"

#include "call/CallSession.h"
#include "foundation/Localization.h"
#include "workspace/PresenceController.h"
#include "workspace/WorkspaceStore.h"

#include <algorithm>

RootViewModel::RootViewModel(AuthSession &session, WorkspaceStore &workspaces, PresenceController &presence,
                             CallSession &call, Localization &localization, QObject *parent)
    : QObject(parent)
    , m_session(&session)
    , m_workspaces(&workspaces)
    , m_presence(&presence)
    , m_call(&call)
    , m_localization(&localization)
{
    connect(&session, &AuthSession::stateChanged, this, &RootViewModel::screenChanged);
    connect(&call, &CallSession::stateChanged, this, &RootViewModel::screenChanged);
    // A grant affects both properties: it names the room, and it lets a connecting call to a
    // locked room show.
    connect(&call, &CallSession::grantChanged, this, &RootViewModel::callRoomNameChanged);
    connect(&call, &CallSession::grantChanged, this, &RootViewModel::screenChanged);
    connect(&workspaces, &WorkspaceStore::roomsChanged, this, &RootViewModel::callRoomNameChanged);
}

// The sign-in state comes first: the call state counts only once signed in.
RootViewModel::Screen RootViewModel::screenFor(AuthState::Kind signIn, CallState::Kind call)
{
    switch (signIn) {
    case AuthState::Kind::restoring: return Screen::restoring;
    case AuthState::Kind::signedOut: return Screen::signIn;
    case AuthState::Kind::signedIn: break;
    }
    return CallState(call).isInCall() ? Screen::call : Screen::workspace;
}

// None both without a grant and when the granted room is not in the list.
std::optional<QString> RootViewModel::roomName(const QList<Room> &rooms, const std::optional<LiveKitGrant> &grant)
{
    if (!grant) {
        return std::nullopt;
    }
    for (const Room &room : rooms) {
        if (room.id == grant->roomId) {
            return room.name;
        }
    }
    return std::nullopt;
}

RootViewModel::Screen RootViewModel::currentScreen() const
{
    const Screen screen = screenFor(m_session->state().kind(), m_call->state().kind());
    // screenFor knows nothing of locks, so a call that showsCall holds back falls back to the
    // workspace here.
    return screen == Screen::call && !showsCall(m_call->state()) ? Screen::workspace : screen;
}

bool RootViewModel::showsCall(const CallState &state) const
{
    // The lock matters only while connecting without a grant. Joining a locked room gives false at
    // first; once the grant arrives, this branch answers and the call shows.
    if (state.kind() != CallState::Kind::connecting || m_call->grant()) {
        return state.isInCall();
    }
    const std::optional<QString> &roomId = m_call->lastRequestedRoomId();
    // With no requested room there is no lock to look up, so the call shows.
    if (!roomId) {
        return true;
    }
    const QList<Room> &rooms = m_workspaces->rooms();
    // Either source is enough: presence's set of locked rooms or the room's own flag, where an
    // absent flag counts as unlocked.
    const bool isLocked = m_presence->lockedRooms().contains(*roomId)
        || std::any_of(rooms.cbegin(), rooms.cend(),
                       [&](const Room &room) { return room.id == *roomId && room.locked.value_or(false); });
    return !isLocked;
}

QString RootViewModel::screen() const
{
    switch (currentScreen()) {
    case Screen::restoring: return QStringLiteral("restoring");
    case Screen::signIn: return QStringLiteral("signIn");
    case Screen::workspace: return QStringLiteral("workspace");
    case Screen::call: return QStringLiteral("call");
    }
    // Reached only by a value outside the enumeration; leaving out a default lets compilers warn
    // about an unhandled screen.
    return {};
}

QString RootViewModel::callRoomName() const
{
    return roomName(m_workspaces->rooms(), m_call->grant()).value_or(QString());
}

QString RootViewModel::windowTitle(const QString &roomName)
{
    const QString application = QStringLiteral("Plendix");
    return roomName.isEmpty() ? application : roomName + QStringLiteral(" — ") + application;
}

bool RootViewModel::isReturningUser() const
{
    // The QPointer turns null when the store is destroyed, which then reads as not returning.
    return m_workspaces && m_workspaces->remembersAWorkspace();
}

void RootViewModel::setSignInRemembered(bool remembered)
{
    // Signals only a real change, so setting the same value again does not make QML re-evaluate.
    if (remembered != m_isSignInRemembered) {
        m_isSignInRemembered = remembered;
        emit isSignInRememberedChanged();
    }
}

void RootViewModel::dismissKeychainNotice()
{
    if (!m_isKeychainNoticeDismissed) {
        m_isKeychainNoticeDismissed = true;
        emit isKeychainNoticeDismissedChanged();
    }
}

void RootViewModel::openRoom(const QString &roomId)
{
    if (onOpenRoom) {
        onOpenRoom(roomId);
    }
}

void RootViewModel::leaveCall()
{
    if (onLeaveCall) {
        onLeaveCall();
    }
}

void RootViewModel::openSettings(const QString &tab)
{
    if (onOpenSettings) {
        onOpenSettings(tab);
    }
}

void RootViewModel::switchToFloating()
{
    if (onSwitchToFloating) {
        onSwitchToFloating();
    }
}
