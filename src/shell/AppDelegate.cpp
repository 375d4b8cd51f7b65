/*
 * Builds the program's long-lived objects and wires them together. The constructor makes the
 * session, updater, notifications and hot keys; applicationDidFinishLaunching() then adds models,
 * callbacks, windows and link intake, in an order where later steps use what earlier ones made.
 * After that the session's state drives the rest: signing in loads the account's data and applies
 * its preferences, signing out stops presence, clears the rooms and leaves the call. Most
 * callbacks hold a QPointer to this object and do nothing once it is gone.
 */
#include "shell/AppDelegate.h"
#include "effects/BackgroundLibrary.h"

#include "foundation/AppEnvironment.h"
#include "foundation/BuildConfig.h"
#include "foundation/PlendixDefaults.h"
#include "links/LinkNotices.h"
#include "platform/capture/DesktopCaptureSource.h"
#include "platform/devices/SystemDeviceSource.h"
#include "platform/devices/TestDeviceSource.h"
#include "platform/hotkeys/XcbHotKeyBackend.h"
#include "platform/mediaengine/DeferredMediaRoom.h"
#include "service/Keychain.h"
#include "service/KeychainSecretStore.h"
#include "settings/AvatarPicker.h"
#include "shell/CallSurfaceSeams.h"
#include "shell/DeepLinkIntake.h"
#include "shell/DesktopNotificationPermission.h"
#include "shell/FileReveal.h"
#include "shell/HotKeyActions.h"
#include "shell/MainWindowController.h"
#include "shell/MenuBarController.h"
#include "shell/NotificationCentre.h"
#include "shell/RootViewModel.h"
#include "shell/ShortcutList.h"
#include "shell/Updater.h"
#include "shell/WatchedSecretStore.h"
#include "ui/bubbles/FloatingPanelController.h"
#include "ui/kit/Kit.h"
#include "ui/kit/ViewLocalization.h"
#include "ui/settingswindow/AppMenu.h"
#include "ui/settingswindow/AvatarService.h"
#include "ui/settingswindow/CheatSheetWindowController.h"
#include "ui/settingswindow/SettingsWindowController.h"
#include "ui/sharestage/AnnotationController.h"
#include "ui/sharestage/ShareTargetPicker.h"
#include "ui/workspacewindow/LinkNoticeBanner.h"
#include "ui/workspacewindow/WorkspaceScreenInputs.h"
#include "workspace/PreferencesStore.h"
#include "workspace/PresenceController.h"
#include "workspace/SystemEvents.h"
#include "workspace/WorkspaceStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickView>
#include <QThread>

#include <utility>

namespace {

// The session comes as a QPointer by value, so the coroutine keeps its own guarded copy instead of
// a bare pointer.
QCoro::Task<> restoreSession(QPointer<AuthSession> session)
{
    if (session) {
        co_await session->restore();
    }
}

} // namespace

AppDelegate::AppDelegate()
    : AppDelegate(Platform {})
{
}

// What the platform leaves empty is filled with the system's own: settings store, secret store,
// session bus and key grabs here, devices, media engine and capture source in buildModels(). Hot
// keys and devices are handed over as plain pointers and stay the caller's to keep alive.
AppDelegate::AppDelegate(Platform platform, QObject *parent)
    : QObject(parent)
    , m_platform(std::move(platform))
    , m_defaults(m_platform.defaults ? *m_platform.defaults : PlendixDefaults::store())
    , m_callViewPreference(m_defaults)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The default is written back into m_platform, because buildModels() and the window builders
    // read the address from there again.
    if (m_platform.apiBaseURL.isEmpty()) {
        m_platform.apiBaseURL = AppEnvironment::apiBaseURL();
    }
    const QPointer<AppDelegate> self(this);
    std::shared_ptr<SecretStore> secrets
        = m_platform.secrets ? m_platform.secrets : std::make_shared<KeychainSecretStore>();
    // Wraps whichever store was chosen, so a failure is reported to keychainFailed() for a
    // supplied store as well. The wrapper is shared with the keychain and its callback therefore
    // checks that this object still exists.
    auto watched = std::make_shared<WatchedSecretStore>(std::move(secrets), [self] {
        if (self) {
            self->keychainFailed();
        }
    });
    Keychain keychain(Keychain::sessionService(BuildConfig::current().defaultsSuiteName),
                      BuildConfig::current().keychainAccessGroup, std::move(watched));
    m_session
        = std::make_unique<AuthSession>(APIClient(m_platform.apiBaseURL, &m_network), std::move(keychain), m_defaults);
    m_updater = std::make_unique<Updater>(m_defaults);
    m_notifications = std::make_unique<NotificationCentre>(
        m_platform.notificationBus.value_or(QDBusConnection::sessionBus()), m_localization);
    // The controller may be null; then no update is announced.
    if (UpdateController *updates = m_updater->controller()) {
        // A staged update waits for the user: the notification and the
        // tray offer the restart.
        const QPointer<NotificationCentre> notifications = m_notifications.get();
        // Guards the notification centre itself, the one object the callback uses, and not this
        // delegate.
        updates->onUpdateReady = [notifications](const QVersionNumber &version) {
            if (notifications) {
                notifications->updateReady(version.toString());
            }
        };
    }
    if (m_platform.openURL) {
        m_notifications->openURL = m_platform.openURL;
    }
    // m_systemHotKeys is made only when no backend was supplied. globalKeysWork() relies on that:
    // a null m_systemHotKeys means a supplied backend.
    HotKeyBackend *hotKeys = m_platform.hotKeys;
    if (!hotKeys) {
        m_systemHotKeys = std::make_unique<XcbHotKeyBackend>();
        hotKeys = m_systemHotKeys.get();
    }
    m_hotKeys = std::make_unique<GlobalHotKeys>(*hotKeys);
    m_linkNotices = std::make_unique<LinkNotices>();
}

AppDelegate::~AppDelegate() = default;

// Key grabs reach Plendix only in an X11 session: under Wayland the X server
// is the compatibility one and sees no keys pressed in other applications.
bool AppDelegate::globalKeysWork() const
{
    // A supplied backend counts as working; the checks for a connection and for Wayland concern
    // only the X11 one made here.
    if (!m_systemHotKeys) {
        return true;
    }
    return m_systemHotKeys->isConnected() && !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void AppDelegate::applicationDidFinishLaunching()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The bundled fonts, and the focus watcher of the keyboard ring.
    Kit::startUp();
    // With this variable set, launch ends after the kit has started: no models, windows or link
    // intake exist, and links passed to open() just collect in m_linksBeforeLaunch.
    if (qEnvironmentVariableIsSet(kTestHostKey)) {
        return;
    }
    // The order matters. The callbacks connect to the models, the windows take references to them,
    // and the link intake calls on the main window. Sign-in is subscribed to only then, because
    // reactToSignOut() uses the main window and the intake without checking for them.
    buildModels();
    installModelCallbacks();
    buildWindows();
    prepareDevicesAfterFirstFrame();
    buildLinkIntake();
    subscribeToSignIn();
    // Started after subscribeToSignIn(), so a state change during the restore is heard. The task
    // is not awaited; launch goes on while it runs.
    restoreSession(m_session.get());
    // Without a tray the main window is the program's only way in, so it is
    // shown at once, whatever the stored sign-in.
    if (!m_menuBar->hasTray()) {
        m_mainWindow->bringForward();
    }
    // The desktop session ending asks to quit like any other road out.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(application, &QGuiApplication::commitDataRequest, this, [this] { requestQuit(); });
    }
}

void AppDelegate::open(const QStringList &links)
{
    // Links can arrive before launch has built the intake. They are kept in order and
    // buildLinkIntake() hands them over.
    if (m_linkIntake) {
        m_linkIntake->open(links);
    } else {
        m_linksBeforeLaunch.append(links);
    }
}

void AppDelegate::buildModels()
{
    // Two kinds of token provider are taken from the session: presence gets the forcing one, the
    // request clients the ordinary one.
    const ForcingAccessTokenProvider presenceToken = m_session->presenceTokenProvider();
    const AccessTokenProvider requestToken = m_session->accessTokenProvider();

    m_systemEvents = std::make_unique<SystemEvents>();
    m_systemEvents->watchLogind(QDBusConnection::systemBus());
    m_presence = std::make_unique<PresenceController>(presenceToken, m_platform.apiBaseURL, *m_systemEvents);
    // Filled before the workspace store, the call, the avatar service and the link intake are
    // made, since each of them is given the dereferenced optional.
    m_workspacesAPI.emplace(APIClient(m_platform.apiBaseURL, &m_network), requestToken);
    m_preferences = std::make_unique<PreferencesStore>(APIClient(m_platform.apiBaseURL, &m_network), requestToken);
    m_workspaces = std::make_unique<WorkspaceStore>(*m_workspacesAPI, m_defaults);

    // From here on devices names the source in use: the supplied one or the system's, and below
    // possibly the test source wrapped around it. The catalogue and the call rooms get the same
    // one, so they agree on what is there.
    DeviceSource *devices = m_platform.devices;
    if (!devices) {
        m_systemDevices = std::make_unique<SystemDeviceSource>();
        devices = m_systemDevices.get();
    }
    // Headless machines and the try-out ask for the test camera and
    // microphone, so every media path can be gone through.
    if (const std::optional<TestDeviceSource::Offer> offer = TestDeviceSource::requested()) {
        m_testDevices = std::make_unique<TestDeviceSource>(*devices, *offer);
        devices = m_testDevices.get();
    }
    m_devices = std::make_unique<DeviceCatalog>(*devices);
    m_deviceSettings = std::make_unique<DeviceSettings>(m_defaults);

    // Calls run on the LiveKit server each grant names, through the media
    // engine, which comes in with the first call: no process maps the call's
    // GStreamer pipelines, WebRTC stack or protobuf before.
    const MediaEngineMaker makeEngine
        = m_platform.makeMediaEngine ? m_platform.makeMediaEngine : MediaEngineMaker(&MediaEngine::load);
    // The factory captures devices as a plain pointer, so the source behind it has to outlive the
    // rooms made here. makeEngine is copied into the closure, as the local variable is gone by the
    // time a call starts.
    const CallSession::MediaRoomFactory makeCallRoom = [makeEngine, devices](const MediaRoomOptions &options) {
        return std::make_unique<DeferredMediaRoom>([makeEngine, devices] { return makeEngine(*devices); }, options,
                                                   *devices);
    };
    // The listener goes into the coordinator by reference and the coordinator into the call by
    // pointer, which fixes the order of these three.
    m_roomEars = std::make_unique<RoomAudioListener>();
    m_smartRoomAudio = std::make_unique<SmartRoomAudioCoordinator>(*m_roomEars);
    m_call = std::make_unique<CallSession>(*m_workspacesAPI, *m_devices, m_deviceSettings.get(), m_localization,
                                           m_smartRoomAudio.get(), makeCallRoom,
                                           m_platform.callSleep.value_or(scaledSleep()));
    // Shares come through the desktop portal on a Wayland session that has
    // one, from the X server otherwise, where the choice is offered in a
    // window of our own.
    m_sharePicker = std::make_unique<ShareTargetPicker>();
    m_call->sharePublisher()->setCaptureSource(
        m_platform.makeCaptureSource ? m_platform.makeCaptureSource()
                                     : std::make_unique<DesktopCaptureSource>(
                                         QDBusConnection::sessionBus(), ShareTargetPicker::chooser(m_sharePicker.get()),
                                         DesktopCaptureSource::isWaylandSession()));
    // One language for every view; the call engine and the notification
    // centre share it here once they read texts of their own.
    ViewLocalization::shared()->follow(&m_localization);
    m_annotations = std::make_unique<AnnotationController>(*m_call);
}

void AppDelegate::installModelCallbacks()
{
    const QPointer<AppDelegate> self(this);
    m_workspaces->onWorkspaceChange = [self](const Workspace &workspace) {
        // A workspace list that arrives late must not open presence for
        // someone who has signed out meanwhile.
        if (self && self->m_session->isSignedIn()) {
            self->m_presence->followWorkspace(workspace.id);
        }
    };
    connect(m_presence->store(), &PresenceStore::occupantsChanged, m_workspaces.get(), &WorkspaceStore::noteOccupancy);
    connect(m_presence.get(), &PresenceController::roomsChanged, this, [this] { m_workspaces->reloadRooms(); });
    connect(m_presence.get(), &PresenceController::knockAnswered, this, &AppDelegate::knockAnswerArrived);
    // The state is read when the signal arrives, and reactToCallState() gets it as an argument.
    // The grant handler below can thus run the same reaction again for a state that has not
    // changed.
    connect(m_call.get(), &CallSession::stateChanged, this, [this] { reactToCallState(m_call->state()); });
    // A join held off the screen while it fetched the grant of a locked room
    // comes on screen once the service lets it in after all.
    connect(m_call.get(), &CallSession::grantChanged, this, [self] {
        // Both conditions are needed: grantChanged also fires when nothing is held back, and it
        // does not by itself say that a grant is present.
        if (self && self->m_isCallSurfaceHeld && self->m_call->grant()) {
            self->reactToCallState(self->m_call->state());
        }
    });
    m_call->roster()->ownDisplayName = [self] {
        // Signed out, or with this object gone, the name is empty.
        const std::optional<User> user = self ? self->m_session->state().user() : std::nullopt;
        return user ? user->displayName() : QString();
    };
    m_workspaces->occupancySnapshot = [self] {
        // Reduces the presence store's occupants to a head count per room. Once this object is
        // gone the result is an empty map, which reads as no known occupants.
        RoomOrder::Occupancy occupancy;
        if (self) {
            const PresenceStore::Occupants &occupants = self->m_presence->store()->occupants();
            for (auto room = occupants.begin(); room != occupants.end(); ++room) {
                occupancy.insert(room.key(), int(room.value().size()));
            }
        }
        return occupancy;
    };
    connect(m_call->cameraEffects(), &CallCameraEffects::ownFilterApplied, this,
            [this](const CameraEffectsPreferences &effects) {
                // The way back of what reactToSignIn() does: there the stored effects are applied
                // to the call, here effects applied in the call are stored. The closure holds its
                // own copy of them.
                m_preferences->update([effects](Preferences &preferences) { preferences.cameraEffects = effects; });
            });
    // A function and not a stored flag, so the answer is the one that holds when the guard asks.
    m_updater->relaunchGuard().isCallInProgress = [self] { return self && self->m_call->isInCall(); };
    m_hotKeyActions = std::make_unique<HotKeyActions>(*m_call);
    // Leaving by key takes the same leaveCall() as the window's button and signing out.
    m_hotKeyActions->leaveCall = [self] {
        if (self) {
            self->leaveCall();
        }
    };
    m_hotKeys->onAction = [self](GlobalHotKeys::Action action) {
        if (self) {
            self->perform(action);
        }
    };
    // Held keys report both press and release, so they carry isPress and go to hold() instead of
    // perform().
    m_hotKeys->onHeldAction = [self](GlobalHotKeys::Action action, bool isPress) {
        if (self) {
            self->m_hotKeyActions->hold(action, isPress);
        }
    };
    installChatCallbacks();
    installNotificationCallbacks();
    // A photo taken on the own bubble becomes the account's avatar.
    m_call->shotTaker()->encodeShot = AvatarPicker::encode;
    m_call->shotTaker()->onAvatarCaptured = [self](QString dataURL) -> QCoro::Task<std::optional<QString>> {
        // m_avatars is looked up at the time of the call because buildSettingsWindows() makes it
        // only after this callback is installed. The lambda is no coroutine itself: it returns the
        // task of storePhoto(), so this exception leaves the call directly and not a later
        // co_await.
        if (!self || !self->m_avatars) {
            throw std::runtime_error("the avatar service is gone");
        }
        return self->m_avatars->storePhoto(std::move(dataURL), self->m_session.get());
    };
}

void AppDelegate::buildWindows()
{
    // Comes first because it makes m_appMenu, which is attached to the main window further down.
    buildSettingsWindows();
    m_rootViewModel = std::make_unique<RootViewModel>(*m_session, *m_workspaces, *m_presence, *m_call, m_localization);
    // The keychain may have failed before this view model existed. keychainFailed() then only set
    // the flag, which is passed on here.
    m_rootViewModel->setSignInRemembered(m_isSignInRemembered);
    const QPointer<AppDelegate> self(this);
    m_rootViewModel->onOpenRoom = [self](const QString &roomId) {
        if (self) {
            self->joinCall(roomId);
        }
    };
    m_rootViewModel->onLeaveCall = [self] {
        if (self) {
            self->leaveCall();
        }
    };
    const WorkspaceScreenInputs::Models screenModels {m_session.get(), m_workspaces.get(), m_presence.get(),
                                                      m_call.get(), &m_localization};
    m_workspaceInputs = std::make_unique<WorkspaceScreenInputs>(screenModels, *m_workspacesAPI, m_platform.apiBaseURL,
                                                                AppEnvironment::webBaseURL());
    m_workspaceInputs->onOpenRoom = [self](const Room &room) {
        if (self) {
            // Goes through the root view model and not straight to joinCall(), which is reached
            // from its onOpenRoom.
            self->m_rootViewModel->openRoom(room.id);
        }
    };
    m_workspaceInputs->onStopWaiting = [self](const std::optional<Room> &then) {
        if (self) {
            // An empty id stands for no room to go to afterwards.
            self->stopWaiting(then ? then->id : QString());
        }
    };
    m_rootViewModel->onOpenSettings = [self](const QString &tab) {
        if (self) {
            self->openSettings(SettingsTabs::fromRawValue(tab));
        }
    };
    m_rootViewModel->onSwitchToFloating = [self] {
        if (self) {
            // The mode is set in the preference as well as shown; show() alone would leave the
            // preference at its former value.
            self->m_callViewPreference.setMode(CallViewMode::dock);
            self->show(CallViewMode::dock);
        }
    };
    m_workspaceInputs->onOpenSettings = [self] {
        if (self) {
            self->openSettings();
        }
    };
    m_workspaceInputs->revealFile = FileReveal::show;
    m_rootViewModel->setWorkspaceInputs(m_workspaceInputs.get());
    m_linkBanner = std::make_unique<LinkNoticeBanner>(*m_linkNotices, m_localization);
    // The map passes both objects to the window as pointers. They stay owned by this delegate.
    m_mainWindow = std::make_unique<MainWindowController>(
        m_defaults,
        QVariantMap {{QStringLiteral("shell"), QVariant::fromValue(m_rootViewModel.get())},
                     {QStringLiteral("linkBanner"), QVariant::fromValue(m_linkBanner.get())}});
    // Lets eventFilter() see the window's close event. The filter is in place before
    // buildMenuBar() runs, which is why it checks m_menuBar for null.
    m_mainWindow->window()->installEventFilter(this);
    connect(m_rootViewModel.get(), &RootViewModel::callRoomNameChanged, this, [self] {
        if (self) {
            self->m_mainWindow->window()->setTitle(self->m_rootViewModel->windowTitle());
        }
    });
    // The main window's dialogs close with Escape themselves.
    m_appMenu->attach(m_mainWindow->window());
    buildFloatingPanel();
    buildMenuBar();
}

// Reading the devices starts the system's media backend, which the first
// screen does not need: the lists are read once the main window has drawn
// its first frame, so that a menu or a call finds them ready. Without a
// window at start the first reader reads them.
void AppDelegate::prepareDevicesAfterFirstFrame()
{
    const QPointer<AppDelegate> self(this);
    // frameSwapped can be emitted on the render thread, so the queued connection brings the rescan
    // to this object's thread. Single-shot ends the connection after the first frame; otherwise
    // each frame would start a rescan. Combining the two flags gives no plain ConnectionType,
    // hence the cast.
    connect(
        m_mainWindow->window(), &QQuickWindow::frameSwapped, this,
        [self] {
            if (self) {
                self->m_devices->rescan();
            }
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void AppDelegate::buildSettingsWindows()
{
    // Without a supplied opener, links from the settings go to the desktop's default handler.
    const std::function<void(const QUrl &)> openURL
        = m_platform.openURL ? m_platform.openURL : [](const QUrl &address) { QDesktopServices::openUrl(address); };
    m_avatars = std::make_unique<AvatarService>(*m_workspacesAPI, m_platform.apiBaseURL,
                                                [] { return AvatarPicker::pickAndEncode(); });
    m_notificationPermission = makeDesktopNotificationPermission(*m_notifications);
    m_settingsWindow = std::make_unique<SettingsWindowController>(
        m_localization,
        SettingsWindowController::Models {*m_session, *m_preferences, *m_call, *m_avatars, *m_notificationPermission,
                                          *m_workspacesAPI, openURL});
    // The entries are computed from the push-to-talk setting and the keys held elsewhere. They are
    // a snapshot, so refreshShortcuts below recomputes them whenever either of the two changes.
    m_cheatSheet = std::make_unique<CheatSheetWindowController>(
        ShortcutList::entries(m_deviceSettings->isPushToTalkEnabled(), m_hotKeys->heldElsewhere()), m_localization);
    m_cheatSheet->entries().setGlobalKeysNote(ShortcutList::globalKeysNote(globalKeysWork()));
    const QPointer<AppDelegate> self(this);
    const auto refreshShortcuts = [self] {
        if (self) {
            self->m_cheatSheet->entries().setEntries(
                ShortcutList::entries(self->m_deviceSettings->isPushToTalkEnabled(), self->m_hotKeys->heldElsewhere()));
        }
    };
    connect(m_deviceSettings.get(), &DeviceSettings::isPushToTalkEnabledChanged, this, refreshShortcuts);
    connect(m_hotKeys.get(), &GlobalHotKeys::heldElsewhereChanged, this, refreshShortcuts);
    // The callbacks are matched by position: settings, shortcuts, dismissing the topmost overlay,
    // quitting. Swapping two of them would still compile.
    m_appMenu = std::make_unique<AppMenu>(AppMenu::Callbacks {[self] {
                                                                  if (self) {
                                                                      self->openSettings();
                                                                  }
                                                              },
                                                              [self] {
                                                                  if (self) {
                                                                      self->toggleShortcuts();
                                                                  }
                                                              },
                                                              [self] {
                                                                  if (self) {
                                                                      self->dismissTopMostOverlay();
                                                                  }
                                                              },
                                                              [self] {
                                                                  if (self) {
                                                                      self->requestQuit();
                                                                  }
                                                              }});
    // Both windows are made when first shown; the menu's keys reach them then.
    const auto closeSettings = [self] {
        if (self) {
            self->m_settingsWindow->window()->close();
        }
    };
    m_settingsWindow->onWindowMade = [self, closeSettings](QQuickView &window) {
        if (self) {
            // The settings window gives the same action for both keys: each closes it.
            self->m_appMenu->attach(&window, {closeSettings, closeSettings});
        }
    };
    m_cheatSheet->onWindowMade = [self](QQuickView &window) {
        if (self) {
            // Here the two actions differ: the first dismisses whatever overlay is topmost, the
            // second puts away the cheat sheet itself.
            self->m_appMenu->attach(&window,
                                    {[self] {
                                         if (self) {
                                             self->dismissTopMostOverlay();
                                         }
                                     },
                                     [self] {
                                         if (self) {
                                             self->m_cheatSheet->orderOut();
                                         }
                                     }});
        }
    };
}

void AppDelegate::openSettings(std::optional<SettingsTab> tab)
{
    // The tab is set before the window comes forward. Without one the route stays where it was, so
    // the window shows the tab last chosen.
    if (tab) {
        m_settingsWindow->route().setTab(*tab);
    }
    m_settingsWindow->bringForward();
}

void AppDelegate::toggleShortcuts()
{
    m_cheatSheet->toggle();
}

void AppDelegate::buildLinkIntake()
{
    m_linkIntake = std::make_unique<DeepLinkIntake>(
        DeepLinkIntake::Parts {*m_session, *m_workspacesAPI, *m_workspaces, *m_call, *m_linkNotices,
                               BuildConfig::current().urlSchemes, AppEnvironment::webBaseURL()});
    const QPointer<AppDelegate> self(this);
    // The callbacks are set before the waiting links are opened at the end, as a link may need
    // them at once.
    m_linkIntake->bringMainWindowForward = [self] {
        if (self) {
            self->m_mainWindow->bringForward();
        }
    };
    m_linkIntake->leavePresence = [self] {
        if (self) {
            self->leavePresence();
        }
    };
    m_linkIntake->hideFloatingPanel = [self] {
        // The panel is checked as well as this object, since a link may be opened while there is
        // no panel.
        if (self && self->m_floatingPanel) {
            self->m_floatingPanel->orderOut();
        }
    };
    // m_linkIntake is set by now, so open() passes the links on instead of storing them again.
    // exchange() empties the list in the same step.
    open(std::exchange(m_linksBeforeLaunch, {}));
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Without a tray the main window is the only way back in: closing it
    // quits rather than leave a program running that nobody can reach.
    if (event->type() == QEvent::Close && m_mainWindow && watched == m_mainWindow->window() && m_menuBar
        && !m_menuBar->hasTray()) {
        requestQuit();
    }
    // The close event is passed on, not swallowed: requestQuit() comes in addition to the window's
    // own handling.
    return QObject::eventFilter(watched, event);
}

void AppDelegate::subscribeToSignIn()
{
    connect(m_session.get(), &AuthSession::stateChanged, this, [this] { signedInStateChanged(); });
}

QCoro::Task<> AppDelegate::signedInStateChanged()
{
    // Each change of state takes a new number, including restoring and signing out. A
    // reactToSignIn() still waiting for its loads then holds an old number and stops, instead of
    // applying one account's data after another has signed in.
    const quint64 generation = ++m_signInGeneration;
    switch (m_session->state().kind()) {
    case AuthState::Kind::restoring: break;
    case AuthState::Kind::signedOut: reactToSignOut(); break;
    case AuthState::Kind::signedIn: co_await reactToSignIn(generation); break;
    }
}

void AppDelegate::reactToSignOut()
{
    // Presence closes and the rooms go before the call is left: leaving then
    // finds no room to announce, so signing out sends no presence "leave".
    m_presence->stop();
    m_workspaces->clear();
    // The empty id detaches the background library from the account; reactToSignIn() also passes
    // it when the state has no user.
    BackgroundLibrary::setAccount({});
    leaveCall();
    // A link still waiting is dropped, or the next sign-in would follow it through
    // flushPendingDeepLink(), perhaps for another account.
    m_linkIntake->dropPendingDeepLink();
    m_mainWindow->bringForward();
}

QCoro::Task<> AppDelegate::reactToSignIn(quint64 generation)
{
    // Taken before the first co_await: after one, this object may be gone, and only the QPointer
    // can tell.
    const QPointer<AppDelegate> self(this);
    // Before anything reads the custom background: each account keeps its own.
    const std::optional<User> &signedIn = m_session->state().user();
    BackgroundLibrary::setAccount(signedIn ? signedIn->id : QString());
    // Both loads run at once; each keeps its own failure text.
    QCoro::Task<> preferencesLoad = m_preferences->load();
    // QCoro tasks start when they are called, so the preferences are already loading. Awaiting
    // them second only collects the result, and the total wait is that of the slower load.
    co_await m_workspaces->load();
    co_await std::move(preferencesLoad);
    // self is tested first because isCurrent() is itself a call on this object. Nothing below may
    // run for a sign-in that has been overtaken.
    if (!self || !isCurrent(generation)) {
        co_return;
    }
    const Preferences preferences = m_preferences->preferences();
    // The views have followed this same object since buildModels(), so the one call changes the
    // language for them too.
    m_localization.use(preferences.language);
    // Read again and not taken from signedIn above, as the state may have changed during the two
    // waits.
    const std::optional<User> &user = m_session->state().user();
    m_call->roster()->setLocalAvatarKey(user ? user->avatarUrl : std::nullopt);
    m_call->applySmartRoomAudio(preferences.smartRoomAudio);
    m_call->cameraEffects()->apply(preferences.cameraEffects);
    // Always set, so a picture that cannot be loaded clears the last one.
    const BackgroundEffect &background = preferences.cameraEffects.background;
    // Kinds other than image pass a null QImage, which removes a picture left by the account
    // before.
    m_call->cameraEffects()->effects().setBackgroundImage(background.kind() == BackgroundEffect::Kind::image
                                                              ? BackgroundLibrary::picture(background.source())
                                                              : QImage());
    m_notifications->requestAuthorizationOnce();
    // Last, so a link that waited for the sign-in finds the workspaces loaded and the call set up
    // with the user's preferences.
    m_linkIntake->flushPendingDeepLink();
}

void AppDelegate::perform(GlobalHotKeys::Action action)
{
    m_hotKeyActions->perform(action);
}

void AppDelegate::keychainFailed()
{
    // The flag is kept even when the view model does not exist yet; buildWindows() reads it when
    // it makes one. Nothing here sets it back to true.
    m_isSignInRemembered = false;
    if (m_rootViewModel) {
        m_rootViewModel->setSignInRemembered(false);
    }
}
