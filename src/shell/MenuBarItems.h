#pragma once

#include "call/CallState.h"
#include "call/DeviceKind.h"
#include "platform/devices/DeviceOption.h"
#include "service/AuthSession.h"
#include "service/Room.h"
#include "service/Workspace.h"
#include "workspace/PresenceStatus.h"
#include "workspace/PresenceStore.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class Localization;

// What a device item stands for: a kind and a device, none for the system
// default.
struct DeviceChoice
{
    DeviceKind kind = DeviceKind::microphone;
    std::optional<QString> id;

    bool operator==(const DeviceChoice &) const = default;
};

// One entry of the menu-bar item's menu, as plain data.
struct MenuEntry
{
    enum class Kind { item, separator };
    enum class Action {
        none,
        joinRoom,
        selectWorkspace,
        selectDevice,
        openMainWindow,
        refresh,
        leaveCall,
        hideAnnotations,
        openSettings,
        toggleSlackStatus,
        toggleLoginItem,
        revealLogs,
        checkForUpdates,
        restartToUpdate,
        openUpdatePage,
        signOut,
        quit,
    };

    Kind kind = Kind::item;
    QString text {};
    Action action = Action::none;
    bool isEnabled = true;
    bool isChecked = false;
    // The room or workspace id the action is for.
    QString argument {};
    std::optional<DeviceChoice> device {};
    // Empty: the text is read out.
    QString accessibleName {};
    // A portable key sequence text ("Ctrl+Q"); empty for none.
    QString shortcut {};
    QList<MenuEntry> submenu {};

    static MenuEntry separator() { return MenuEntry {.kind = Kind::separator}; }
    static MenuEntry note(const QString &text) { return MenuEntry {.text = text, .isEnabled = false}; }
    static MenuEntry command(const QString &text, Action action) { return MenuEntry {.text = text, .action = action}; }

    bool operator==(const MenuEntry &) const = default;
};

// Everything the menu is built from, read at the moment it opens.
struct MenuBarState
{
    AuthState signIn;
    QList<Workspace> workspaces;
    std::optional<Workspace> selectedWorkspace;
    QList<Room> rooms;
    QString roomsLoadError;
    PresenceStatus presence;
    QSet<QString> lockedRooms;
    PresenceStore::Occupants occupants;
    CallState call;
    std::optional<QString> grantRoomId;
    int participantCount = 0;
    QList<DeviceOption> microphones;
    QList<DeviceOption> speakers;
    QList<DeviceOption> cameras;
    std::optional<QString> microphoneId;
    std::optional<QString> speakerId;
    std::optional<QString> cameraId;
    QString deviceNotice;
    bool arePreferencesLoaded = false;
    bool isSlackStatusEnabled = false;
    // What the service last said of the user's Slack connection.
    bool isSlackConnected = false;
    QString preferencesError;
    bool opensAtLogin = false;
    bool isUpdaterConfigured = false;
    // A staged version waiting for a restart.
    std::optional<QString> readyUpdateVersion;
    // A version this installation cannot take by itself.
    std::optional<QString> offeredUpdateVersion;
    QString marketingVersion;
    QString buildNumber;
};

// The menu-bar item's menu, built afresh from the state every time it opens.
namespace MenuBarItems {

QList<MenuEntry> build(const MenuBarState &state, const Localization &l);
QString connectionSummary(const PresenceStatus &status, const Localization &l);
// None while no call runs.
std::optional<QString> callSummary(const MenuBarState &state, const Localization &l);
MenuEntry roomItem(const Room &room, const MenuBarState &state, const Localization &l);

} // namespace MenuBarItems
