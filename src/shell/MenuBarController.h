#pragma once

#include "shell/MenuBarItems.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AuthSession;
class CallSession;
class Localization;
class PreferencesStore;
class PresenceController;
class QMenu;
class QSystemTrayIcon;
class UpdateController;
class WorkspaceStore;

// The menu-bar item: a tray icon whose menu is rebuilt from the models every
// time it is about to open, and the actions its entries stand for. Where the
// desktop has no tray, no icon is made and hasTray() says so.
class MenuBarController : public QObject
{
    Q_OBJECT

public:
    MenuBarController(AuthSession &session, Localization &localization, PreferencesStore &preferences,
                      WorkspaceStore &workspaces, PresenceController &presence, CallSession &call,
                      QObject *parent = nullptr);
    ~MenuBarController() override;

    bool hasTray() const { return m_tray != nullptr; }
    QMenu *menu() const { return m_menu.get(); }

    // The models as they stand now.
    MenuBarState currentState() const;
    // Replaces the menu's items with the entries of the current state.
    void rebuild();
    // What choosing an entry does.
    void perform(const MenuEntry &entry);

    std::function<void()> onOpenMainWindow;
    std::function<void()> onRefresh;
    std::function<void()> onOpenSettings;
    std::function<void()> onHideAnnotations;
    std::function<void(const QString &roomId)> onJoinRoom;
    std::function<void()> onLeaveCall;
    std::function<void()> onQuit;
    std::function<void()> onRestartToUpdate;
    std::function<void(const QUrl &)> onOpenUpdatePage;
    // Set once an updater is configured; the update entry is disabled without it.
    void setUpdates(UpdateController *updates);

private:
    void fill(QMenu *menu, const QList<MenuEntry> &entries);
    void selectDevice(const DeviceChoice &choice);
    void selectWorkspace(const QString &workspaceId);
    void toggleSlackStatus();
    void revealLogs();

    QPointer<AuthSession> m_session;
    Localization &m_localization;
    QPointer<PreferencesStore> m_preferences;
    QPointer<WorkspaceStore> m_workspaces;
    QPointer<PresenceController> m_presence;
    QPointer<CallSession> m_call;
    QPointer<UpdateController> m_updates;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};
