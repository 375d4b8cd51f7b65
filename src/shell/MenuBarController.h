#pragma once

#include "settings/IntegrationsAPI.h"
#include "shell/MenuBarItems.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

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
// time it is about to open, and again while it stays open whenever what it
// shows changes (rooms arriving, presence connecting, a call starting), and
// the actions its entries stand for. Where the desktop has no tray, no icon
// is made and hasTray() says so.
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
    // Where the menu learns whether Slack is connected: asked on every
    // sign-in and every time the menu opens, the answer shown at the next
    // opening. Without it Slack counts as not connected.
    void setIntegrations(IntegrationsAPI integrations);

private:
    void followModels();
    // Coalesces the models' changes into one look at the open menu.
    void menuMayBeStale();
    void refreshOpenMenu();
    void fill(QMenu *menu, const QList<MenuEntry> &entries);
    void selectDevice(const DeviceChoice &choice);
    void selectWorkspace(const QString &workspaceId);
    void toggleSlackStatus();
    void revealLogs();
    void refreshSlackConnection();
    static QCoro::Task<> askingForSlack(QPointer<MenuBarController> self, IntegrationsAPI integrations,
                                        qint64 generation);

    QPointer<AuthSession> m_session;
    Localization &m_localization;
    QPointer<PreferencesStore> m_preferences;
    QPointer<WorkspaceStore> m_workspaces;
    QPointer<PresenceController> m_presence;
    QPointer<CallSession> m_call;
    QPointer<UpdateController> m_updates;
    std::optional<IntegrationsAPI> m_integrations;
    bool m_isSlackConnected = false;
    // Moves on with every sign-in and sign-out, so that an answer about
    // someone who signed out is dropped.
    qint64 m_slackGeneration = 0;
    std::unique_ptr<QMenu> m_menu;
    // What the menu shows now, so that an open menu is refilled only when
    // that changes and a submenu the user has open is left alone otherwise.
    QList<MenuEntry> m_shownEntries;
    bool m_isRefreshQueued = false;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};
