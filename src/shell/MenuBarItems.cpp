/*
 * Turns a snapshot of the models into the list of entries the menu shows, without touching a
 * widget or a model. build() picks the upper part by sign-in state and ends with the version,
 * update and quit entries in every case; for a signed-in user addSignedInItems() puts the blocks
 * in order. Each entry carries its action and, where needed, a room, workspace or device to act
 * on, so whoever performs it needs no more than the entry. Blocks that can be absent add their own
 * leading separator, so leaving one out leaves no double line.
 */
#include "shell/MenuBarItems.h"

#include "foundation/Localization.h"
#include "shell/GlobalHotKeys.h"

#include <cmath>

namespace {

using Action = MenuEntry::Action;

QString text(const Localization &l, const char *key)
{
    return l.text(QString::fromLatin1(key));
}

// Empty without a grant, and also when the granted room is not in the loaded list; callSummary()
// then falls back to a general wording.
std::optional<QString> roomName(const MenuBarState &state)
{
    for (const Room &room : state.rooms) {
        if (state.grantRoomId && room.id == *state.grantRoomId) {
            return room.name;
        }
    }
    return std::nullopt;
}

// Builds a submenu in which the system default comes first and is ticked when nothing is selected.
// If the selected device is not on offer, nothing is ticked and a note says so: with A and B
// offered and C selected, the submenu holds the default, A, B and the note.
MenuEntry devicePicker(const QString &title, DeviceKind kind, const QList<DeviceOption> &options,
                       const std::optional<QString> &selected, const Localization &l)
{
    MenuEntry picker {.text = title};
    MenuEntry systemDefault = MenuEntry::command(text(l, "settings.deviceSelect.systemDefault"), Action::selectDevice);
    systemDefault.device = DeviceChoice {kind, std::nullopt};
    systemDefault.isChecked = !selected;
    picker.submenu.append(systemDefault);
    if (!options.isEmpty()) {
        picker.submenu.append(MenuEntry::separator());
    }
    // Remembers whether any option carried the tick, which decides on the note after the loop.
    bool isSelectedOffered = false;
    for (const DeviceOption &option : options) {
        MenuEntry device = MenuEntry::command(option.name, Action::selectDevice);
        device.device = DeviceChoice {kind, option.id};
        device.isChecked = selected && option.id == *selected;
        isSelectedOffered = isSelectedOffered || device.isChecked;
        picker.submenu.append(device);
    }
    if (selected && !isSelectedOffered) {
        picker.submenu.append(MenuEntry::separator());
        picker.submenu.append(MenuEntry::note(text(l, "macApp.menu.deviceGone")));
    }
    return picker;
}

void addCallBlock(QList<MenuEntry> &menu, const MenuBarState &state, const Localization &l)
{
    // Only an idle call has no summary. A failed one has, so it keeps its block, including the
    // command to leave.
    const std::optional<QString> summary = MenuBarItems::callSummary(state, l);
    if (!summary) {
        return;
    }
    menu.append(MenuEntry::separator());
    menu.append(MenuEntry::note(*summary));
    using Key = GlobalHotKeys::Action;
    // A knock has no hot key: the leave key works only in a connected call.
    const bool isKnocking = state.call.kind() == CallState::Kind::knocking;
    // The + binds tighter than the ?:, so the key text is joined to the leave title alone and the
    // waiting title stays bare.
    menu.append(MenuEntry::command(isKnocking ? text(l, "macApp.menu.stopWaiting")
                                              : text(l, "macApp.menu.leaveCall") + QStringLiteral("  (")
                                           + GlobalHotKeys::keyText(Key::leaveCall) + QLatin1Char(')'),
                                   Action::leaveCall));
    if (isKnocking) {
        menu.append(MenuEntry::note(text(l, "macApp.menu.knockSwitchHint")));
    }
    // One arg() call with three values fills the places in a single pass, so a key text is not
    // itself searched for place markers.
    menu.append(MenuEntry::note(QStringLiteral("Mic %1 · Camera %2 · Dock %3")
                                    .arg(GlobalHotKeys::keyText(Key::toggleMicrophone),
                                         GlobalHotKeys::keyText(Key::toggleCamera),
                                         GlobalHotKeys::keyText(Key::toggleFloatingDock))));
    menu.append(MenuEntry::command(text(l, "macApp.menu.hideAnnotations"), Action::hideAnnotations));
}

void addRooms(QList<MenuEntry> &menu, const MenuBarState &state, const Localization &l)
{
    for (const Room &room : state.rooms) {
        menu.append(MenuBarItems::roomItem(room, state, l));
    }
    // The load error is shown only in place of an empty list; rooms that are already there stay
    // without it.
    if (state.rooms.isEmpty()) {
        menu.append(
            MenuEntry::note(state.roomsLoadError.isEmpty() ? text(l, "macApp.menu.noRooms") : state.roomsLoadError));
    }
}

void addWorkspaceSwitcher(QList<MenuEntry> &menu, const MenuBarState &state, const Localization &l)
{
    // With fewer than two workspaces there is nothing to switch to, so the separator is left out
    // as well.
    if (state.workspaces.size() < 2) {
        return;
    }
    menu.append(MenuEntry::separator());
    MenuEntry switcher {.text = text(l, "macApp.menu.workspaceSwitcher")};
    for (const Workspace &workspace : state.workspaces) {
        MenuEntry entry = MenuEntry::command(workspace.name, Action::selectWorkspace);
        // The id is what perform() later looks up; the name is for display only and need not be
        // unique.
        entry.argument = workspace.id;
        entry.isChecked = state.selectedWorkspace && state.selectedWorkspace->id == workspace.id;
        switcher.submenu.append(entry);
    }
    menu.append(switcher);
}

void addSignedInItems(QList<MenuEntry> &menu, const MenuBarState &state, const User &user, const Localization &l)
{
    if (state.selectedWorkspace) {
        menu.append(MenuEntry::note(state.selectedWorkspace->name));
    }
    // The presence line is there whether or not a workspace is selected.
    menu.append(MenuEntry::note(MenuBarItems::connectionSummary(state.presence, l)));
    addCallBlock(menu, state, l);
    menu.append(MenuEntry::separator());
    addRooms(menu, state, l);
    addWorkspaceSwitcher(menu, state, l);

    menu.append(MenuEntry::separator());
    menu.append(devicePicker(text(l, "settings.audio.microphone"), DeviceKind::microphone, state.microphones,
                             state.microphoneId, l));
    menu.append(
        devicePicker(text(l, "settings.audio.speaker"), DeviceKind::speaker, state.speakers, state.speakerId, l));
    menu.append(devicePicker(text(l, "settings.video.camera"), DeviceKind::camera, state.cameras, state.cameraId, l));
    if (!state.deviceNotice.isEmpty()) {
        menu.append(MenuEntry::note(state.deviceNotice));
    }

    menu.append(MenuEntry::separator());
    MenuEntry slack = MenuEntry::command(text(l, "macApp.menu.slackStatus"), Action::toggleSlackStatus);
    // The status follows Slack only while Slack is connected; until then the
    // preference says nothing true, and the settings connect it.
    slack.isChecked = state.isSlackStatusEnabled && state.isSlackConnected;
    // Clicking needs the preferences loaded as well, since it flips a stored value. With the
    // preference on but Slack not connected, the entry is unticked, disabled and followed by a
    // note.
    slack.isEnabled = state.arePreferencesLoaded && state.isSlackConnected;
    menu.append(slack);
    if (!state.isSlackConnected) {
        menu.append(MenuEntry::note(text(l, "macApp.menu.slackNotConnected")));
    }
    if (!state.preferencesError.isEmpty()) {
        menu.append(MenuEntry::note(state.preferencesError));
    }
    MenuEntry login = MenuEntry::command(text(l, "macApp.menu.openAtLogin"), Action::toggleLoginItem);
    login.isChecked = state.opensAtLogin;
    menu.append(login);

    menu.append(MenuEntry::separator());
    menu.append(MenuEntry::command(text(l, "macApp.menu.refreshRooms"), Action::refresh));
    menu.append(MenuEntry::command(text(l, "macApp.menu.openApp"), Action::openMainWindow));
    MenuEntry settings = MenuEntry::command(text(l, "macApp.menu.settings"), Action::openSettings);
    // Kept as text, which fill() turns into a key sequence, so that entries stay plain comparable
    // data.
    settings.shortcut = QStringLiteral("Ctrl+,");
    menu.append(settings);
    menu.append(MenuEntry::command(text(l, "macApp.menu.revealLogs"), Action::revealLogs));
    menu.append(MenuEntry::note(user.email));
    menu.append(MenuEntry::command(text(l, "workspace.menu.signOut"), Action::signOut));
}

} // namespace

namespace MenuBarItems {

// The order of the appends is the order on screen. The result depends only on the state, the
// language and the hot key texts, so equal input gives equal lists, which lets an open menu be
// left alone when nothing changed.
QList<MenuEntry> build(const MenuBarState &state, const Localization &l)
{
    QList<MenuEntry> menu;
    switch (state.signIn.kind()) {
    case AuthState::Kind::restoring: menu.append(MenuEntry::note(text(l, "macApp.menu.restoring"))); break;
    case AuthState::Kind::signedOut:
        menu.append(MenuEntry::note(text(l, "macApp.menu.signedOut")));
        menu.append(MenuEntry::separator());
        menu.append(MenuEntry::command(text(l, "macApp.menu.signIn"), Action::openMainWindow));
        break;
    case AuthState::Kind::signedIn:
        // Without a user none of the signed-in items are added, and only the common end of the
        // menu remains.
        if (state.signIn.user()) {
            addSignedInItems(menu, state, *state.signIn.user(), l);
        }
        break;
    }
    menu.append(MenuEntry::separator());
    menu.append(MenuEntry::note(QStringLiteral("Plendix %1 (%2)").arg(state.marketingVersion, state.buildNumber)));
    // Updates never restart the program or open a page by themselves.
    if (state.readyUpdateVersion) {
        // A version that is ready wins over one that is merely on offer, so at most one of these
        // two entries appears.
        menu.append(
            MenuEntry::command(l.format(QStringLiteral("macApp.menu.restartToUpdate"), {*state.readyUpdateVersion}),
                               Action::restartToUpdate));
    } else if (state.offeredUpdateVersion) {
        menu.append(
            MenuEntry::command(l.format(QStringLiteral("macApp.menu.updateAvailable"), {*state.offeredUpdateVersion}),
                               Action::openUpdatePage));
    }
    MenuEntry update = MenuEntry::command(
        text(l, state.isUpdaterConfigured ? "macApp.menu.checkForUpdates" : "macApp.menu.updatesUnavailable"),
        Action::checkForUpdates);
    // Without an updater the entry stays in place, disabled and with another title, instead of
    // vanishing.
    update.isEnabled = state.isUpdaterConfigured;
    menu.append(update);
    MenuEntry quit = MenuEntry::command(text(l, "macApp.menu.quit"), Action::quit);
    quit.shortcut = QStringLiteral("Ctrl+Q");
    menu.append(quit);
    return menu;
}

QString connectionSummary(const PresenceStatus &status, const Localization &l)
{
    switch (status.kind) {
    case PresenceStatus::Kind::waitingToReconnect: {
        // Both causes share the countdown and differ only in wording. The delay is rounded to
        // whole seconds: 2.4 gives 2, 2.5 gives 3 and 0.4 gives 0.
        const QString key = status.cause == PresenceStatus::Cause::messageTooLarge
            ? QStringLiteral("macApp.menu.presenceTooLarge")
            : QStringLiteral("macApp.menu.presenceRetrying");
        // std::round takes halves away from zero.
        return l.format(key, {static_cast<qint64>(std::round(status.afterSeconds))});
    }
    // The reason is shown as it came, without going through the localization.
    case PresenceStatus::Kind::refused: return status.reason;
    case PresenceStatus::Kind::idle: return text(l, "macApp.menu.presenceIdle");
    case PresenceStatus::Kind::connecting: return text(l, "macApp.menu.presenceConnecting");
    case PresenceStatus::Kind::connected: return text(l, "macApp.menu.presenceConnected");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return QString();
}

// An empty result means there is no call to speak of, and addCallBlock() then leaves out the whole
// block.
std::optional<QString> callSummary(const MenuBarState &state, const Localization &l)
{
    const std::optional<QString> name = roomName(state);
    switch (state.call.kind()) {
    case CallState::Kind::idle: return std::nullopt;
    case CallState::Kind::connecting:
        return l.format(QStringLiteral("macApp.menu.joining"), {name.value_or(text(l, "macApp.menu.theRoom"))});
    case CallState::Kind::connected:
        // One is taken off the count for the user: 3 participants give 2. The roster can still be
        // empty when the call connects, and max() keeps that at 0 instead of -1.
        return l.format(QStringLiteral("macApp.menu.inCallWith"),
                        {name.value_or(text(l, "macApp.menu.aCall")), qint64(std::max(state.participantCount - 1, 0))});
    case CallState::Kind::reconnecting: return text(l, "macApp.menu.reconnectingCall");
    case CallState::Kind::knocking:
        return text(l, state.call.isReachingAnyone() ? "macApp.menu.knocking" : "macApp.menu.knockUnanswerable");
    case CallState::Kind::failed:
        // A failure without a reason of its own gets a general text.
        return state.call.reason() ? state.call.reason()->message(l) : text(l, "room.ended.couldNotJoin");
    }
    return std::nullopt;
}

MenuEntry roomItem(const Room &room, const MenuBarState &state, const Localization &l)
{
    // A room without a record in the map yields an empty value and so a count of 0, which the
    // title leaves out.
    const qint64 occupants = state.occupants.value(room.id).size();
    // Either source is enough to show the lock: the live set from presence or the room's own
    // record, where an unset value counts as unlocked.
    const bool isLocked = state.lockedRooms.contains(room.id) || room.locked.value_or(false);
    // The marks are added in a fixed order: a pinned, locked room Studio with 3 people reads "📌
    // Studio  ·  3  🔒".
    QString title = room.isPinned() ? QStringLiteral("📌 ") + room.name : room.name;
    if (occupants > 0) {
        title += QStringLiteral("  ·  ") + QString::number(occupants);
    }
    if (isLocked) {
        title += QStringLiteral("  🔒");
    }
    MenuEntry item = MenuEntry::command(title, Action::joinRoom);
    item.argument = room.id;
    // During a call no room can be chosen, not even the current one, which still shows its tick.
    item.isEnabled = !state.call.isInCall();
    item.isChecked = state.grantRoomId && *state.grantRoomId == room.id;
    // The spoken label has words in place of the symbols and names the count even when it is 0.
    // For a locked room the finished label is set into a second text. fill() shows the result as
    // the tooltip.
    const QString label = l.format(QStringLiteral("macApp.menu.roomAria"), {room.name, occupants});
    item.accessibleName = isLocked ? l.format(QStringLiteral("macApp.menu.roomLocked"), {label}) : label;
    return item;
}

} // namespace MenuBarItems
