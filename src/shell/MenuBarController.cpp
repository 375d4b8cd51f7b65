/*
 * Shows the models' state as a tray menu and carries out what the user picks in it. Opening the
 * menu runs rebuild(), which takes a snapshot with currentState(), has MenuBarItems turn it into
 * entries and makes actions of them in fill(); a triggered action ends in perform(). While the
 * menu is open, model signals go through menuMayBeStale() to one queued refreshOpenMenu(), which
 * rebuilds only if the entries differ from m_shownEntries. Whether Slack is connected is asked
 * separately and kept in a flag that the next snapshot reads.
 */
#include "shell/MenuBarController.h"

#include "call/CallOwnMedia.h"
#include "call/CallRoster.h"
#include "call/CallSession.h"
#include "call/DeviceCatalog.h"
#include "foundation/BuildConfig.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/LogFile.h"
#include "service/AuthSession.h"
#include "shell/AppIcon.h"
#include "shell/FileReveal.h"
#include "shell/LoginItem.h"
#include "shell/UpdateController.h"
#include "ui/kit/PlendixMenu.h"
#include "workspace/PreferencesStore.h"
#include "workspace/PresenceController.h"
#include "workspace/PresenceStore.h"
#include "workspace/WorkspaceStore.h"

#include <QAction>
#include <QColor>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

namespace {

// The parameters are taken by value so that they live in the coroutine's frame: the caller drops
// the returned task, and its workspace is a reference into a list it is looping over.
QCoro::Task<> selectingWorkspace(QPointer<WorkspaceStore> workspaces, Workspace workspace)
{
    if (workspaces) {
        co_await workspaces->select(std::move(workspace));
    }
}

// For microphones and cameras only: whatever is not a microphone is handed to selectCamera(), so
// selectDevice() has to keep speakers away. An empty id stands for the system default.
QCoro::Task<> selectingDevice(QPointer<CallSession> call, DeviceChoice choice)
{
    if (!call) {
        co_return;
    }
    if (choice.kind == DeviceKind::microphone) {
        co_await call->ownMedia()->selectMicrophone(choice.id);
    } else {
        co_await call->ownMedia()->selectCamera(choice.id);
    }
}

// The flip happens inside the update, on the value the store passes in, and not on the tick the
// menu showed when it was built.
QCoro::Task<> togglingSlackStatus(QPointer<PreferencesStore> preferences)
{
    if (preferences) {
        co_await preferences->update(
            [](Preferences &changed) { changed.slackStatusEnabled = !changed.slackStatusEnabled; });
    }
}

QCoro::Task<> signingOut(QPointer<AuthSession> session)
{
    if (session) {
        co_await session->signOut();
    }
}

} // namespace

MenuBarController::MenuBarController(AuthSession &session, Localization &localization, PreferencesStore &preferences,
                                     WorkspaceStore &workspaces, PresenceController &presence, CallSession &call,
                                     QObject *parent)
    : QObject(parent)
    , m_session(&session)
    , m_localization(localization)
    , m_preferences(&preferences)
    , m_workspaces(&workspaces)
    , m_presence(&presence)
    , m_call(&call)
    , m_menu(std::make_unique<QMenu>())
{
    // Slots run in the order they were connected: the menu is filled from the last known Slack
    // answer before a new question goes out.
    QObject::connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuBarController::rebuild);
    QObject::connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuBarController::refreshSlackConnection);
    QObject::connect(&session, &AuthSession::stateChanged, this, [this] {
        // The generation moves on before the new question, so an older one can no longer write the
        // flag: asked at 3, answered at 4, dropped. After a sign-out the refresh asks nothing and
        // the flag stays false.
        ++m_slackGeneration;
        m_isSlackConnected = false;
        refreshSlackConnection();
    });
    followModels();
    // Returning here leaves m_tray null, which is what hasTray() reports. The menu and its
    // connections are already made by now, so menu() is usable without a tray.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    m_tray = std::make_unique<QSystemTrayIcon>(AppIcon::tray());
    m_tray->setToolTip(QStringLiteral("Plendix"));
    // The tray icon does not take ownership of the menu. m_tray is declared after m_menu, so it is
    // destroyed first and does not outlive the menu it points to.
    m_tray->setContextMenu(m_menu.get());
    // Most trays open the menu on a right click only: a left click opens it too.
    QObject::connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            m_menu->popup(QCursor::pos());
        }
    });
    m_tray->show();
}

// Defined here because the header only forward-declares QMenu and QSystemTrayIcon, and unique_ptr
// needs the complete types to delete them.
MenuBarController::~MenuBarController() = default;

// Asks at once, since the sign-in may have happened before the integrations were handed over and
// its signal would then have asked nothing.
void MenuBarController::setIntegrations(IntegrationsAPI integrations)
{
    m_integrations = std::move(integrations);
    refreshSlackConnection();
}

void MenuBarController::refreshSlackConnection()
{
    // The coroutine gets its own copy of the integrations and the generation of this moment, so
    // neither a later setIntegrations() nor a change of user alters a question under way.
    if (m_integrations && m_session->state().kind() == AuthState::Kind::signedIn) {
        askingForSlack(QPointer(this), *m_integrations, m_slackGeneration);
    }
}

// A failed question leaves the last answer standing.
QCoro::Task<> MenuBarController::askingForSlack(QPointer<MenuBarController> self, IntegrationsAPI integrations,
                                                qint64 generation)
{
    std::optional<SlackStatus> status;
    try {
        status = co_await integrations.slackStatus();
    } catch (const std::exception &) {
    }
    // The controller may be gone after the wait, so self is tested before anything is read through
    // it. Only the flag changes: an open menu shows it at its next refresh, not right away.
    if (self && status && self->m_slackGeneration == generation) {
        self->m_isSlackConnected = status->connected;
    }
}

// Null means no updater. The pointer is a QPointer, so a destroyed updater reads as null too, and
// the next rebuild disables the update entry.
void MenuBarController::setUpdates(UpdateController *updates)
{
    m_updates = updates;
}

// Both rebuild() and refreshOpenMenu() start from this snapshot, so the entries they compare are
// made the same way. The login item is looked up on disk each time, and an absent grant or update
// becomes an empty optional, which the builder takes as nothing to show.
MenuBarState MenuBarController::currentState() const
{
    const DeviceSettings &devices = m_call->ownMedia()->deviceSettings();
    const BuildConfig &build = BuildConfig::current();
    return MenuBarState {
        .signIn = m_session->state(),
        .workspaces = m_workspaces->workspaces(),
        .selectedWorkspace = m_workspaces->selected(),
        .rooms = m_workspaces->rooms(),
        .roomsLoadError = m_workspaces->loadError(),
        .presence = m_presence->status(),
        .lockedRooms = m_presence->lockedRooms(),
        .occupants = m_presence->store()->occupants(),
        .call = m_call->state(),
        .grantRoomId = m_call->grant() ? std::optional<QString>(m_call->grant()->roomId) : std::nullopt,
        .participantCount = int(m_call->roster()->participants().size()),
        .microphones = m_call->ownMedia()->devices().microphones(),
        .speakers = m_call->ownMedia()->devices().speakers(),
        .cameras = m_call->ownMedia()->devices().cameras(),
        .microphoneId = devices.microphoneId(),
        .speakerId = devices.speakerId(),
        .cameraId = devices.cameraId(),
        .deviceNotice = m_call->ownMedia()->deviceNotice(),
        .arePreferencesLoaded = m_preferences->isLoaded(),
        .isSlackStatusEnabled = m_preferences->preferences().slackStatusEnabled,
        .isSlackConnected = m_isSlackConnected,
        .preferencesError = m_preferences->lastError(),
        .opensAtLogin = LoginItem::isEnabled(),
        .isUpdaterConfigured = m_updates != nullptr,
        .readyUpdateVersion
        = m_updates && m_updates->readyVersion() ? std::optional(m_updates->readyVersion()->toString()) : std::nullopt,
        .offeredUpdateVersion
        = m_updates && m_updates->offer() ? std::optional(m_updates->offer()->version.toString()) : std::nullopt,
        .marketingVersion = build.marketingVersion,
        .buildNumber = build.buildNumber,
    };
}

// Deletes every submenu, so it must not run while one is open; refreshOpenMenu() checks that
// first. The entries are stored before filling, as the basis for its next comparison.
void MenuBarController::rebuild()
{
    m_shownEntries = MenuBarItems::build(currentState(), m_localization);
    // Submenus are the menu's children, which clear() leaves alone.
    qDeleteAll(m_menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly));
    m_menu->clear();
    fill(m_menu.get(), m_shownEntries);
}

void MenuBarController::followModels()
{
    // Each connection names this as its context, so none of them fires into a destroyed
    // controller.
    const auto stale = [this] { menuMayBeStale(); };
    connect(m_session, &AuthSession::stateChanged, this, stale);
    // The signals in one such list must share a single type, or the loop variable cannot be
    // deduced; a signal with other parameters needs a connect() of its own.
    for (auto signal : {&WorkspaceStore::workspacesChanged, &WorkspaceStore::selectedChanged,
                        &WorkspaceStore::roomsChanged, &WorkspaceStore::loadErrorChanged}) {
        connect(m_workspaces, signal, this, stale);
    }
    connect(m_presence, &PresenceController::statusChanged, this, stale);
    connect(m_presence, &PresenceController::lockedRoomsChanged, this, stale);
    connect(m_presence->store(), &PresenceStore::occupantsChanged, this, stale);
    for (auto signal : {&CallSession::stateChanged, &CallSession::grantChanged}) {
        connect(m_call, signal, this, stale);
    }
    connect(m_call->roster(), &CallRoster::participantsChanged, this, stale);
    connect(m_call->ownMedia(), &CallOwnMedia::deviceNoticeChanged, this, stale);
    for (auto signal :
         {&DeviceCatalog::microphonesChanged, &DeviceCatalog::speakersChanged, &DeviceCatalog::camerasChanged}) {
        connect(&m_call->ownMedia()->devices(), signal, this, stale);
    }
    for (auto signal : {&PreferencesStore::preferencesChanged, &PreferencesStore::isLoadedChanged,
                        &PreferencesStore::lastErrorChanged}) {
        connect(m_preferences, signal, this, stale);
    }
}

// A closed menu needs nothing, because opening it rebuilds it anyway. For an open one the first
// signal sets the flag and queues a look; if rooms, occupants and presence change together, the
// second and third return here and one look covers all three.
void MenuBarController::menuMayBeStale()
{
    if (!m_menu->isVisible() || m_isRefreshQueued) {
        return;
    }
    m_isRefreshQueued = true;
    // A zero timeout fires once control is back in the event loop, after the change now being
    // signalled has been dealt with.
    QTimer::singleShot(0, this, &MenuBarController::refreshOpenMenu);
}

void MenuBarController::refreshOpenMenu()
{
    // Cleared before the early returns below, or one of them would block all later refreshes.
    m_isRefreshQueued = false;
    // The menu may have closed between the signal and this call.
    if (!m_menu->isVisible()) {
        return;
    }
    // The submenu the user is in stays until it closes; the menu is looked
    // at again then.
    for (QMenu *submenu : m_menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
        if (submenu->isVisible()) {
            // aboutToHide comes while the submenu is still visible, so the call is queued to run
            // after it has closed. Each connection serves once, and if several were made while the
            // submenu stayed open, m_isRefreshQueued folds them into one look.
            connect(submenu, &QMenu::aboutToHide, this, &MenuBarController::menuMayBeStale,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            return;
        }
    }
    const QList<MenuEntry> entries = MenuBarItems::build(currentState(), m_localization);
    // Four iterators let lists of different length compare as unequal instead of reading past the
    // shorter one. Equal lists leave the open menu untouched.
    if (!std::equal(entries.begin(), entries.end(), m_shownEntries.begin(), m_shownEntries.end())) {
        rebuild();
    }
}

// Recurses for submenus. Of an entry that has one, only the text and the children are used: its
// action, tick and enabled state are ignored. The new submenu is a child of the given menu, which
// is how rebuild() finds it to delete it.
void MenuBarController::fill(QMenu *menu, const QList<MenuEntry> &entries)
{
    for (const MenuEntry &entry : entries) {
        if (entry.kind == MenuEntry::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        if (!entry.submenu.isEmpty()) {
            QMenu *submenu = menu->addMenu(entry.text);
            fill(submenu, entry.submenu);
            continue;
        }
        // Texts from the service and other people: one line, no accelerators.
        QAction *action = menu->addAction(PlendixMenuHost::shownTitle(entry.text));
        action->setEnabled(entry.isEnabled);
        // An unticked entry is not made checkable at all. Clicking a ticked one makes Qt flip the
        // tick by itself; the next rebuild sets it from the state again.
        action->setCheckable(entry.isChecked);
        action->setChecked(entry.isChecked);
        if (!entry.shortcut.isEmpty()) {
            action->setShortcut(QKeySequence(entry.shortcut));
        }
        if (!entry.accessibleName.isEmpty()) {
            action->setToolTip(entry.accessibleName);
        }
        // The entry is captured by copy, because the list it comes from is replaced at the next
        // rebuild.
        QObject::connect(action, &QAction::triggered, this, [this, entry] { perform(entry); });
    }
}

void MenuBarController::perform(const MenuEntry &entry)
{
    // The callbacks are public members that may be unset; choosing an entry without one does
    // nothing.
    const auto call = [](const std::function<void()> &callback) {
        if (callback) {
            callback();
        }
    };
    switch (entry.action) {
    case MenuEntry::Action::none: break;
    case MenuEntry::Action::joinRoom:
        if (onJoinRoom && !entry.argument.isEmpty()) {
            onJoinRoom(entry.argument);
        }
        break;
    case MenuEntry::Action::selectWorkspace: selectWorkspace(entry.argument); break;
    case MenuEntry::Action::selectDevice:
        if (entry.device) {
            selectDevice(*entry.device);
        }
        break;
    case MenuEntry::Action::openMainWindow: call(onOpenMainWindow); break;
    case MenuEntry::Action::refresh: call(onRefresh); break;
    case MenuEntry::Action::leaveCall: call(onLeaveCall); break;
    case MenuEntry::Action::hideAnnotations: call(onHideAnnotations); break;
    case MenuEntry::Action::openSettings: call(onOpenSettings); break;
    case MenuEntry::Action::toggleSlackStatus: togglingSlackStatus(m_preferences); break;
    // Reverses what is on disk now, not the tick the entry was built with. A failure is logged by
    // LoginItem, and the next snapshot shows the state that really holds.
    case MenuEntry::Action::toggleLoginItem: LoginItem::setEnabled(!LoginItem::isEnabled()); break;
    case MenuEntry::Action::revealLogs: revealLogs(); break;
    case MenuEntry::Action::checkForUpdates:
        if (m_updates) {
            m_updates->checkNow();
        }
        break;
    case MenuEntry::Action::restartToUpdate: call(onRestartToUpdate); break;
    case MenuEntry::Action::openUpdatePage:
        // The offer is read again at the click, as it may have gone since the menu was built; the
        // page opens only if there is still an offer and a handler for it.
        if (const std::optional<UpdateOffer> offer = m_updates ? m_updates->offer() : std::nullopt;
            offer && onOpenUpdatePage) {
            onOpenUpdatePage(offer->page);
        }
        break;
    case MenuEntry::Action::signOut: signingOut(m_session); break;
    case MenuEntry::Action::quit: call(onQuit); break;
    }
}

// Looks the id up in the current list, so an entry for a workspace that has since disappeared does
// nothing.
void MenuBarController::selectWorkspace(const QString &workspaceId)
{
    for (const Workspace &workspace : m_workspaces->workspaces()) {
        if (workspace.id == workspaceId) {
            selectingWorkspace(m_workspaces, workspace);
            return;
        }
    }
}

void MenuBarController::selectDevice(const DeviceChoice &choice)
{
    if (choice.kind != DeviceKind::speaker) {
        selectingDevice(m_call, choice);
        return;
    }
    // applySelectedOutputDevice() is given no id, so the choice has to be stored before it is
    // called. Speakers need no coroutine: both steps are plain calls.
    m_call->ownMedia()->deviceSettings().setSpeakerId(choice.id);
    m_call->ownMedia()->applySelectedOutputDevice();
}

void MenuBarController::revealLogs()
{
    const QString folder = Log::file().directory();
    // Creates the folder if it is absent and changes nothing if it exists. The log file itself is
    // not created here.
    QDir().mkpath(folder);
    FileReveal::show(QDir(folder).filePath(QStringLiteral("plendix.log")));
}
