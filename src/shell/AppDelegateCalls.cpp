// The application delegate's calls: joining, leaving and quitting, and how
// the call surfaces follow the call engine's state.
#include "shell/AppDelegate.h"
#include "ui/settingswindow/CheatSheetWindowController.h"

#include "foundation/Log.h"
#include "shell/BoundedWait.h"
#include "shell/CallSurfaceSeams.h"
#include "shell/HotKeyActions.h"
#include "shell/MainWindowController.h"
#include "shell/RootViewModel.h"
#include "shell/Updater.h"
#include "ui/bubbles/FloatingPanelController.h"
#include "ui/sharestage/AnnotationController.h"
#include "workspace/PresenceController.h"
#include "workspace/SystemEvents.h"
#include "workspace/WorkspaceStore.h"

#include <QCoreApplication>
#include <QQuickView>

#include <algorithm>

namespace {

// The shell's view of the floating panel, served by the panel's controller.
// The controller, with the panel's window and views, is made when the panel
// is first presented: most runs start without a call.
class ControlledFloatingPanel : public FloatingPanelSurface
{
public:
    using Maker = std::function<std::unique_ptr<FloatingPanelController>()>;

    explicit ControlledFloatingPanel(Maker makeController)
        : m_makeController(std::move(makeController))
    {
    }
    bool isVisible() const override { return m_controller && m_controller->isVisible(); }
    void present() override
    {
        if (!m_controller) {
            m_controller = m_makeController();
        }
        if (m_controller) {
            m_controller->show();
        }
    }
    void orderOut() override
    {
        if (m_controller) {
            m_controller->orderOut();
        }
    }

private:
    const Maker m_makeController;
    std::unique_ptr<FloatingPanelController> m_controller;
};

} // namespace

void AppDelegate::buildFloatingPanel()
{
    const QPointer<AppDelegate> self(this);
    const auto showInWindow = [self] {
        if (self) {
            self->m_callViewPreference.setMode(CallViewMode::window);
            self->show(CallViewMode::window);
        }
    };
    FloatingPanelController::Actions actions;
    actions.onLeave = [self] {
        if (self) {
            self->leaveCall();
        }
    };
    actions.onOpenShare = [self, showInWindow](const QString &shareId) {
        if (self) {
            self->m_call->roster()->pin(shareId);
            showInWindow();
        }
    };
    actions.onSwitchToFullSize = showInWindow;
    actions.onOpenChat = [self, showInWindow] {
        if (self) {
            self->m_call->messages()->setChatRequested(true);
            showInWindow();
        }
    };
    actions.onOpenSettings = [self](const QString &tab) {
        if (self) {
            self->openSettings(SettingsTabs::fromRawValue(tab));
        }
    };
    m_floatingPanelSurface = std::make_unique<ControlledFloatingPanel>([self, actions]() {
        if (!self) {
            return std::unique_ptr<FloatingPanelController>();
        }
        auto controller = std::make_unique<FloatingPanelController>(*self->m_call, self->m_defaults, actions);
        controller->watchWaking(*self->m_systemEvents);
        return controller;
    });
    m_floatingPanel = m_floatingPanelSurface.get();
    // The hot key shows and hides the panel without changing the remembered
    // call surface. Hiding it never leaves a call going on without a window:
    // the main window comes forward when it was hidden.
    m_hotKeyActions->toggleFloatingDock = [self] {
        if (self && self->m_floatingPanel) {
            if (self->m_floatingPanel->isVisible()) {
                self->m_floatingPanel->orderOut();
                if (self->m_mainWindow && !self->m_mainWindow->window()->isVisible()) {
                    self->bringMainWindowForward();
                }
            } else {
                self->m_floatingPanel->present();
            }
        }
    };
}

QCoro::Task<> AppDelegate::joinCall(QString roomId)
{
    return joining(QPointer(this), std::move(roomId));
}

QCoro::Task<> AppDelegate::joining(QPointer<AppDelegate> self, QString roomId)
{
    if (!self) {
        co_return;
    }
    // The call engine remembers the room as the last requested one before
    // it joins, so that a refusal for a locked room knocks on this one.
    QPointer<CallSession> call = self->m_call.get();
    co_await call->join(roomId);
    if (!self || !call) {
        co_return;
    }
    co_await call->messages()->loadChatHistory();
}

QCoro::Task<> AppDelegate::leaveCall()
{
    return leaving(QPointer(this));
}

QCoro::Task<> AppDelegate::leaving(QPointer<AppDelegate> self)
{
    if (!self) {
        co_return;
    }
    // While the grant is still in force: leaving forgets it.
    self->leavePresence();
    co_await self->m_call->leave();
    if (self && self->m_floatingPanel) {
        self->m_floatingPanel->orderOut();
    }
}

QCoro::Task<> AppDelegate::stopWaiting(QString thenRoomId)
{
    return stoppingWaiting(QPointer(this), std::move(thenRoomId));
}

// The call engine joins nothing until the knock has ended.
QCoro::Task<> AppDelegate::stoppingWaiting(QPointer<AppDelegate> self, QString thenRoomId)
{
    if (!self) {
        co_return;
    }
    co_await self->leaveCall();
    if (self && !thenRoomId.isEmpty()) {
        co_await self->joinCall(thenRoomId);
    }
}

void AppDelegate::leavePresence()
{
    const QString roomId = m_call->grantRoomId();
    if (!roomId.isEmpty() && presenceKnows(roomId)) {
        m_presence->socket().leave(roomId);
    }
}

bool AppDelegate::presenceKnows(const QString &roomId) const
{
    const QList<Room> &rooms = m_workspaces->rooms();
    return std::any_of(rooms.begin(), rooms.end(), [&roomId](const Room &room) { return room.id == roomId; });
}

void AppDelegate::requestQuit()
{
    if (m_isQuitting) {
        return;
    }
    m_isQuitting = true;
    Log::write(Log::Category::app, QStringLiteral("quitting"));
    std::function<void()> terminate = m_platform.terminate;
    if (!terminate) {
        terminate = [] { QCoreApplication::quit(); };
    }
    quitting(QPointer(this), std::move(terminate));
}

// Quitting closes the presence socket instead of sending "leave". Each wait
// is bounded: a media server or a keychain that never answers must not keep
// the program from ending.
QCoro::Task<> AppDelegate::quitting(QPointer<AppDelegate> self, std::function<void()> terminate)
{
    if (self && self->m_call && self->m_call->isInCall()) {
        const bool left = co_await finishesWithin(self->m_call->leave(), kQuitLeaveBound);
        if (!left) {
            Log::write(Log::Category::app, QStringLiteral("quitting without waiting longer for the call to end"));
        }
    }
    if (self && self->m_presence) {
        self->m_presence->stop();
    }
    if (self) {
        const bool flushed = co_await finishesWithin(self->m_session->flushKeychain(), kQuitKeychainBound);
        if (!flushed) {
            Log::write(Log::Category::app, QStringLiteral("quitting before the keychain took the last tokens"));
        }
    }
    // A staged update takes the installation's place as the program ends.
    if (self && self->m_updater->controller()) {
        self->m_updater->controller()->installStaged(self->m_isRestartingToUpdate);
    }
    terminate();
}

void AppDelegate::restartToUpdate()
{
    const QPointer<AppDelegate> self(this);
    const RelaunchGuard::Action restart = [self] {
        if (self) {
            self->m_isRestartingToUpdate = true;
            self->requestQuit();
        }
    };
    // A call is never cut: the restart waits for it to end.
    if (!m_updater->relaunchGuard().shouldPostponeRelaunch(restart)) {
        restart();
    }
}

void AppDelegate::reactToCallState(const CallState &state)
{
    // The call keys work only in a connected call.
    if (state.kind() == CallState::Kind::connected) {
        m_hotKeys->setIncludesOptIn(m_deviceSettings->isPushToTalkEnabled());
        m_hotKeys->registerKeys();
    } else {
        m_hotKeys->unregisterKeys();
    }
    const bool showsCall = m_rootViewModel ? m_rootViewModel->showsCall(state) : state.isInCall();
    m_isCallSurfaceHeld = state.isInCall() && !showsCall;
    if (m_mainWindow) {
        m_mainWindow->setInCall(showsCall);
    }
    switch (state.kind()) {
    case CallState::Kind::connecting:
    case CallState::Kind::connected:
    case CallState::Kind::reconnecting:
        if (showsCall) {
            showCallSurface();
        }
        break;
    case CallState::Kind::knocking: break;
    case CallState::Kind::idle:
    case CallState::Kind::failed: endCallSurfaces(); break;
    }
}

void AppDelegate::endCallSurfaces()
{
    m_annotations->stop();
    m_updater->relaunchGuard().releasePending();
    const bool wasPanelVisible = m_floatingPanel && m_floatingPanel->isVisible();
    if (m_floatingPanel) {
        m_floatingPanel->orderOut();
    }
    if (wasPanelVisible && m_session->isSignedIn()) {
        bringMainWindowForward();
    }
}

void AppDelegate::showCallSurface()
{
    if (m_call->state().kind() == CallState::Kind::connected && m_call->grant()
        && presenceKnows(m_call->grant()->roomId)) {
        m_presence->socket().enter(m_call->grant()->roomId);
    }
    show(m_callViewPreference.mode());
}

void AppDelegate::show(CallViewMode mode)
{
    // Without a floating panel the main window is the only call surface.
    if (mode == CallViewMode::dock && m_floatingPanel) {
        m_floatingPanel->present();
        if (m_mainWindow) {
            m_mainWindow->window()->hide();
        }
        return;
    }
    if (m_floatingPanel) {
        m_floatingPanel->orderOut();
    }
    bringMainWindowForward();
}

void AppDelegate::bringMainWindowForward()
{
    if (m_mainWindow) {
        m_mainWindow->bringForward();
    }
}

void AppDelegate::dismissTopMostOverlay()
{
    if (m_annotations->hasOverlay()) {
        m_annotations->stop();
    } else if (m_cheatSheet && m_cheatSheet->isVisible()) {
        m_cheatSheet->orderOut();
    } else if (m_floatingPanel && m_floatingPanel->isVisible()) {
        m_floatingPanel->orderOut();
    }
}
