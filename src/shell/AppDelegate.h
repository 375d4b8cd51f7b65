#pragma once

#include "call/CallSession.h"
#include "call/DeviceCatalog.h"
#include "call/DeviceSettings.h"
#include "foundation/Localization.h"
#include "platform/devices/DeviceSource.h"
#include "roomaudio/RoomAudioListener.h"
#include "service/APIClient.h"
#include "service/AuthSession.h"
#include "service/SecretStore.h"
#include "service/WorkspacesAPI.h"
#include "settings/SettingsTab.h"
#include "shell/CallViewPreference.h"
#include "shell/GlobalHotKeys.h"
#include "workspace/PresenceEvents.h"

#include <QDBusConnection>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppMenu;
class AnnotationController;
class AvatarService;
class CaptureSource;
class CheatSheetWindowController;
class DeepLinkIntake;
class FloatingPanelController;
class FloatingPanelSurface;
class HotKeyActions;
class HotKeyBackend;
class LinkNoticeBanner;
class LinkNotices;
class MainWindowController;
class MediaEngine;
class MenuBarController;
class NotificationPermission;
class NotificationCentre;
class PreferencesStore;
class PresenceController;
class RootViewModel;
class SettingsWindowController;
class ShareTargetPicker;
class SystemEvents;
class Updater;
class WorkspaceScreenInputs;
class WorkspaceStore;
class XcbHotKeyBackend;

// The composition root: owns every long-lived object of the program for the
// life of the process. Construction builds only what needs no window and no
// signed-in user; applicationDidFinishLaunching() builds the rest once.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    using MediaEngineMaker = std::function<std::unique_ptr<MediaEngine>(DeviceSource &devices)>;

    // What the platform provides; a test host replaces any of it.
    struct Platform
    {
        // The defaults store; the program's own when none.
        QSettings *defaults = nullptr;
        // The service's address; AppEnvironment's when empty.
        QUrl apiBaseURL;
        // The keychain behind the sign-in session; the desktop's when none.
        std::shared_ptr<SecretStore> secrets;
        // The engine of every call's media room, made with the first call on
        // this computer's devices; the LiveKit engine module when none.
        MediaEngineMaker makeMediaEngine;
        // The computer's microphones, speakers and cameras; the system's when
        // none. The test devices join them when the environment asks for
        // them.
        DeviceSource *devices = nullptr;
        // Paces knocking and rejoining; real time when none.
        std::optional<Sleeper> callSleep;
        // Where shared screens and windows come from; the desktop's when none.
        std::function<std::unique_ptr<CaptureSource>()> makeCaptureSource {};
        // Where the call keys are grabbed; the X server's when none.
        HotKeyBackend *hotKeys = nullptr;
        // The bus of the desktop's notification server; the session bus
        // when none.
        std::optional<QDBusConnection> notificationBus {};
        // Opens an address in the browser; the desktop's way when none.
        std::function<void(const QUrl &)> openURL {};
        // Ends the process once quitting is done; the event loop's end when
        // none.
        std::function<void()> terminate {};
    };

    // How long quitting waits for the call to be left, and then for the
    // keychain to take the last tokens, before the process ends anyway.
    static constexpr std::chrono::milliseconds kQuitLeaveBound {3000};
    static constexpr std::chrono::milliseconds kQuitKeychainBound {2000};

    // The environment variable that makes the application object a bare
    // host for tests (fonts only, no windows): launch stops early.
    static inline const char *const kTestHostKey = "PLENDIX_TEST_HOST";

    // The desktop's own platform.
    AppDelegate();
    explicit AppDelegate(Platform platform, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The one launch pass. Shows no window: the sign-in reaction does.
    void applicationDidFinishLaunching();

    // Links of the application's schemes, as the desktop or a second launch
    // hands them over.
    void open(const QStringList &links);

    // The reaction to a change of the sign-in state; reads the state itself.
    QCoro::Task<> signedInStateChanged();
    // Remembers the room as the last requested one, joins its call and
    // loads the call's chat history, whatever the join came to.
    QCoro::Task<> joinCall(QString roomId);
    // Announces the leave to presence while the grant is in force, ends
    // whatever the call engine runs and hides the floating panel.
    QCoro::Task<> leaveCall();
    // Stops knocking, then steps into the other room when one is given.
    QCoro::Task<> stopWaiting(QString thenRoomId);
    // Sends presence "leave" for the call's room when presence knows it.
    void leavePresence();
    // Whether the room is one of the selected workspace's rooms.
    bool presenceKnows(const QString &roomId) const;
    // Whether the keys that work from any app can work in this session.
    bool globalKeysWork() const;
    // The one road out of the program (the menu's Quit, Ctrl+Q, SIGTERM, the
    // session ending): a running call is left and presence closed, the
    // keychain gets the last tokens, each wait bounded, then the process
    // ends. Asking again while quitting changes nothing.
    void requestQuit();
    bool isQuitting() const { return m_isQuitting; }
    // Quits as requestQuit() does and starts the staged update in its place;
    // during a call, once the call has ended.
    void restartToUpdate();

    // The reaction to every new call state: hot keys, the main window's
    // layout and the call surfaces.
    void reactToCallState(const CallState &state);
    // Announces a connected call's room to presence and shows the
    // remembered surface.
    void showCallSurface();
    void show(CallViewMode mode);
    // Closes the top-most transient surface; never the main window.
    void dismissTopMostOverlay();
    // Brings the settings window forward, first switching to the tab when
    // one is given; without one it shows the tab last chosen.
    void openSettings(std::optional<SettingsTab> tab = std::nullopt);
    // Shows the keyboard-shortcut window in front, or hides it when shown.
    void toggleShortcuts();
    // The surface the floating panel's own part of the shell builds; none
    // until it exists.
    void setFloatingPanel(FloatingPanelSurface *panel) { m_floatingPanel = panel; }

    AuthSession &session() { return *m_session; }
    Localization &localization() { return m_localization; }
    WorkspaceStore *workspaces() const { return m_workspaces.get(); }
    PresenceController *presence() const { return m_presence.get(); }
    CallSession *call() const { return m_call.get(); }
    AnnotationController *annotations() const { return m_annotations.get(); }
    PreferencesStore *preferences() const { return m_preferences.get(); }
    MainWindowController *mainWindow() const { return m_mainWindow.get(); }
    RootViewModel *rootViewModel() const { return m_rootViewModel.get(); }
    Updater &updater() { return *m_updater; }
    GlobalHotKeys &hotKeys() { return *m_hotKeys; }
    LinkNotices &linkNotices() { return *m_linkNotices; }
    DeepLinkIntake *linkIntake() const { return m_linkIntake.get(); }
    NotificationCentre &notifications() { return *m_notifications; }
    MenuBarController *menuBar() const { return m_menuBar.get(); }
    SettingsWindowController *settingsWindow() const { return m_settingsWindow.get(); }
    CheatSheetWindowController *cheatSheet() const { return m_cheatSheet.get(); }
    CallViewPreference &callViewPreference() { return m_callViewPreference; }
    WorkspaceScreenInputs *workspaceInputs() const { return m_workspaceInputs.get(); }
    // False once the keychain failed: the sign-in lasts only as long as the process.
    bool isSignInRemembered() const { return m_isSignInRemembered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildModels();
    void installModelCallbacks();
    void buildWindows();
    void prepareDevicesAfterFirstFrame();
    void subscribeToSignIn();
    void perform(GlobalHotKeys::Action action);
    void buildLinkIntake();
    void keychainFailed();
    void endCallSurfaces();
    void bringMainWindowForward();
    void buildMenuBar();
    void buildFloatingPanel();
    void buildSettingsWindows();

    // Model callbacks: events between the models that only some states let
    // through.
    void installChatCallbacks();
    void installNotificationCallbacks();
    const QString *callRoomId() const;
    void typingArrived(const PresenceEvents::Typing &typing);
    void knockAnswerArrived(const PresenceEvents::KnockAnswered &answer);
    void notifyUnread(const ChatMessage &message);
    void openChat();

    static QCoro::Task<> joining(QPointer<AppDelegate> self, QString roomId);
    static QCoro::Task<> leaving(QPointer<AppDelegate> self);
    static QCoro::Task<> stoppingWaiting(QPointer<AppDelegate> self, QString thenRoomId);
    static QCoro::Task<> quitting(QPointer<AppDelegate> self, std::function<void()> terminate);

    // Runs after every await of a sign-in reaction: has the sign-in state
    // moved on since the run started?
    bool isCurrent(quint64 generation) const { return generation == m_signInGeneration; }
    QCoro::Task<> reactToSignIn(quint64 generation);
    void reactToSignOut();

    Platform m_platform;
    QSettings &m_defaults;
    QNetworkAccessManager m_network;
    bool m_isSignInRemembered = true;
    std::unique_ptr<AuthSession> m_session;
    Localization m_localization;
    std::unique_ptr<Updater> m_updater;
    CallViewPreference m_callViewPreference;
    std::unique_ptr<NotificationCentre> m_notifications;
    std::unique_ptr<XcbHotKeyBackend> m_systemHotKeys;
    std::unique_ptr<GlobalHotKeys> m_hotKeys;
    std::unique_ptr<LinkNotices> m_linkNotices;
    // Links that arrive before launch has built the intake wait here.
    QStringList m_linksBeforeLaunch;
    // The floating panel's seam, filled by the panel's own part of the shell.
    FloatingPanelSurface *m_floatingPanel = nullptr;
    bool m_isQuitting = false;
    bool m_isRestartingToUpdate = false;
    // A join is under way but kept off the screen (RootViewModel::showsCall).
    bool m_isCallSurfaceHeld = false;

    std::unique_ptr<SystemEvents> m_systemEvents;
    std::unique_ptr<PresenceController> m_presence;
    std::optional<WorkspacesAPI> m_workspacesAPI;
    std::unique_ptr<PreferencesStore> m_preferences;
    std::unique_ptr<WorkspaceStore> m_workspaces;
    // Both outlive the call engine's media room, whose engine uses them.
    std::unique_ptr<DeviceSource> m_systemDevices;
    std::unique_ptr<DeviceSource> m_testDevices;
    std::unique_ptr<DeviceCatalog> m_devices;
    std::unique_ptr<DeviceSettings> m_deviceSettings;
    std::unique_ptr<RoomAudioListener> m_roomEars;
    std::unique_ptr<SmartRoomAudioCoordinator> m_smartRoomAudio;
    std::unique_ptr<ShareTargetPicker> m_sharePicker;
    std::unique_ptr<CallSession> m_call;
    std::unique_ptr<AnnotationController> m_annotations;
    std::unique_ptr<HotKeyActions> m_hotKeyActions;
    std::unique_ptr<DeepLinkIntake> m_linkIntake;
    std::unique_ptr<LinkNoticeBanner> m_linkBanner;
    std::unique_ptr<WorkspaceScreenInputs> m_workspaceInputs;
    std::unique_ptr<RootViewModel> m_rootViewModel;
    std::unique_ptr<AvatarService> m_avatars;
    std::unique_ptr<NotificationPermission> m_notificationPermission;
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    std::unique_ptr<CheatSheetWindowController> m_cheatSheet;
    std::unique_ptr<AppMenu> m_appMenu;
    std::unique_ptr<MainWindowController> m_mainWindow;
    std::unique_ptr<MenuBarController> m_menuBar;
    // Built once at launch; it outlives every call and leaves with the engine.
    std::unique_ptr<FloatingPanelSurface> m_floatingPanelSurface;

    // Moves with every change of the sign-in state: a reaction that started
    // for an earlier state stops at its next await.
    quint64 m_signInGeneration = 0;
};
