// The callbacks between the long-lived models, and the menu-bar item's
// commands: each states which condition lets an event through.
#include "shell/AppDelegate.h"

#include "foundation/AppEnvironment.h"
#include "shell/MainWindowController.h"
#include "shell/MenuBarController.h"
#include "shell/NotificationCentre.h"
#include "shell/Updater.h"
#include "ui/sharestage/AnnotationController.h"
#include "ui/workspacewindow/SignInForm.h"
#include "workspace/PresenceController.h"
#include "workspace/WorkspaceStore.h"

#include <QDesktopServices>

namespace {

QCoro::Task<> reloadingRooms(QPointer<WorkspaceStore> workspaces)
{
    if (workspaces) {
        co_await workspaces->reloadRooms();
    }
}

} // namespace

// The call's room: the room of the grant in force; none without one.
const QString *AppDelegate::callRoomId() const
{
    return m_call->grant() ? &m_call->grant()->roomId : nullptr;
}

void AppDelegate::installChatCallbacks()
{
    const QPointer<AppDelegate> self(this);
    // The service's copy of a message and its clearing go straight to the
    // call's messages, which keep the call's room's.
    CallMessages *messages = m_call->messages();
    connect(m_presence.get(), &PresenceController::messageArrived, messages, &CallMessages::receiveFromService);
    connect(m_presence.get(), &PresenceController::chatCleared, messages, &CallMessages::clearFromService);
    connect(m_presence.get(), &PresenceController::typingArrived, this, &AppDelegate::typingArrived);
    messages->onTypingLocally = [self] {
        if (self && self->callRoomId()) {
            self->m_presence->socket().send(QStringLiteral("chat:typing"),
                                            {{QStringLiteral("roomId"), *self->callRoomId()}});
        }
    };
    m_call->chat()->onUnread = [self](const ChatMessage &message) {
        if (self) {
            self->notifyUnread(message);
        }
    };
}

void AppDelegate::typingArrived(const PresenceEvents::Typing &typing)
{
    if (!callRoomId() || *callRoomId() != typing.roomId) {
        return;
    }
    const std::optional<User> &user = m_session->state().user();
    if (user && user->id == typing.userId) {
        return;
    }
    m_call->chat()->noteTyping(typing.userId, typing.name);
}

// Only an answer to this user's knock on the room knocked on counts: a late
// decline for an earlier room must not end the knock on this one.
void AppDelegate::knockAnswerArrived(const PresenceEvents::KnockAnswered &answer)
{
    const std::optional<User> &user = m_session->state().user();
    const CallState &state = m_call->state();
    if (user && answer.userId == user->id && state.kind() == CallState::Kind::knocking
        && state.roomId() == answer.roomId) {
        m_call->knockAnswered(answer.approved);
    }
}

void AppDelegate::installNotificationCallbacks()
{
    const QPointer<AppDelegate> self(this);
    connect(m_presence.get(), &PresenceController::summaryExported, this,
            [this](const PresenceEvents::SummaryExported &event) {
                if (m_workspaces->selected()) {
                    m_notifications->summaryExported(event, m_workspaces->selected()->id);
                }
            });
    m_notifications->onOpenChat = [self] {
        if (self) {
            self->openChat();
        }
    };
    m_hotKeys->onFirstHeldElsewhere = [self](const QStringList &keyTexts) {
        if (self) {
            self->m_notifications->callKeysHeldElsewhere(keyTexts);
        }
    };
    m_notifications->onRestartToUpdate = [self] {
        if (self) {
            self->restartToUpdate();
        }
    };
    // Needs nothing of the delegate: the web address is fixed for the run.
    m_notifications->onOpenTranscripts = [open = m_notifications->openURL](const QString &workspaceId) {
        const QUrl workspaces = SignInForm::webLink(AppEnvironment::webBaseURL(), QStringLiteral("workspaces"));
        const QUrl transcripts
            = SignInForm::webLink(SignInForm::webLink(workspaces, workspaceId), QStringLiteral("transcripts"));
        if (SignInForm::isOpenable(transcripts)) {
            open(transcripts);
        }
    };
}

void AppDelegate::notifyUnread(const ChatMessage &message)
{
    std::optional<QString> roomName;
    for (const Room &room : m_workspaces->rooms()) {
        if (callRoomId() && room.id == *callRoomId()) {
            roomName = room.name;
            break;
        }
    }
    const QString author = m_call->messages()->authorName(
        message, m_localization.text(QStringLiteral("common.someone")), m_localization);
    m_notifications->chatMessage(message, author, callRoomId() ? *callRoomId() : QString(), roomName);
}

void AppDelegate::openChat()
{
    if (!m_call->grant()) {
        bringMainWindowForward();
        return;
    }
    m_call->messages()->setChatRequested(true);
    m_callViewPreference.setMode(CallViewMode::window);
    show(CallViewMode::window);
}

void AppDelegate::buildMenuBar()
{
    m_menuBar = std::make_unique<MenuBarController>(*m_session, m_localization, *m_preferences, *m_workspaces,
                                                    *m_presence, *m_call);
    const QPointer<AppDelegate> self(this);
    m_menuBar->onOpenMainWindow = [self] {
        if (self) {
            self->bringMainWindowForward();
        }
    };
    m_menuBar->onRefresh = [self] {
        if (self) {
            reloadingRooms(self->m_workspaces.get());
        }
    };
    // The call engine joins nothing while it knocks: another room chosen in
    // the menu meanwhile stops waiting and joins that one, as the menu says.
    m_menuBar->onJoinRoom = [self](const QString &roomId) {
        if (!self) {
            return;
        }
        const CallState &state = self->m_call->state();
        if (state.kind() != CallState::Kind::knocking) {
            self->joinCall(roomId);
        } else if (state.roomId() != roomId) {
            self->stopWaiting(roomId);
        }
    };
    m_menuBar->onLeaveCall = [self] {
        if (self) {
            self->leaveCall();
        }
    };
    m_menuBar->onQuit = [self] {
        if (self) {
            self->requestQuit();
        }
    };
    // Without a feed and a key there is no updater, and the entry stays
    // disabled.
    m_menuBar->setUpdates(m_updater->controller());
    m_menuBar->setIntegrations(IntegrationsAPI(*m_workspacesAPI));
    m_menuBar->onRestartToUpdate = [self] {
        if (self) {
            self->restartToUpdate();
        }
    };
    m_menuBar->onOpenUpdatePage = m_notifications->openURL;
    m_menuBar->onOpenSettings = [self] {
        if (self) {
            self->openSettings();
        }
    };
    m_menuBar->onHideAnnotations = [self] {
        if (self) {
            self->m_annotations->stop();
        }
    };
}
