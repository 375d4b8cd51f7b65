#pragma once

#include "call/CallSession.h"
#include "call/CallState.h"
#include "foundation/Localization.h"
#include "service/AuthSession.h"
#include "service/LiveKitGrant.h"
#include "service/Room.h"
#include "ui/workspacewindow/WorkspaceScreenInputs.h"
#include "workspace/PresenceController.h"
#include "workspace/WorkspaceStore.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

// What the main window's root view shows and the commands it passes down.
// The screen follows the sign-in state and the call state at once; the
// commands are installed by the shell.
class RootViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell builds the root view's model.")
    // "restoring", "signIn", "workspace" or "call".
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    // The name of the call's room among the selected workspace's rooms;
    // empty when there is no grant or no such room.
    Q_PROPERTY(QString callRoomName READ callRoomName NOTIFY callRoomNameChanged)
    // The main window's title: the call's room, when there is one, before the name of the application.
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY callRoomNameChanged)
    // Someone chose a workspace on this computer before; read when a screen is shown.
    Q_PROPERTY(bool isReturningUser READ isReturningUser NOTIFY screenChanged)
    // Shown while the keychain cannot keep the sign-in for the next start.
    Q_PROPERTY(bool isSignInRemembered READ isSignInRemembered NOTIFY isSignInRememberedChanged)
    // The user put that notice away; for the whole run, so it does not come back after every call.
    Q_PROPERTY(bool isKeychainNoticeDismissed READ isKeychainNoticeDismissed NOTIFY isKeychainNoticeDismissedChanged)
    Q_PROPERTY(AuthSession *session READ session CONSTANT)
    Q_PROPERTY(WorkspaceStore *workspaces READ workspaces CONSTANT)
    Q_PROPERTY(PresenceController *presence READ presence CONSTANT)
    Q_PROPERTY(CallSession *call READ call CONSTANT)
    Q_PROPERTY(Localization *l READ localization CONSTANT)
    // The call view offers the floating panel only when the shell installed
    // a way there before the window was built.
    Q_PROPERTY(bool canSwitchToFloating READ canSwitchToFloating CONSTANT)
    // What the workspace screen reads; set by the shell before the window is built.
    Q_PROPERTY(WorkspaceScreenInputs *workspaceInputs READ workspaceInputs CONSTANT)

public:
    enum class Screen { restoring, signIn, workspace, call };

    RootViewModel(AuthSession &session, WorkspaceStore &workspaces, PresenceController &presence, CallSession &call,
                  Localization &localization, QObject *parent = nullptr);

    static Screen screenFor(AuthState::Kind signIn, CallState::Kind call);
    static std::optional<QString> roomName(const QList<Room> &rooms, const std::optional<LiveKitGrant> &grant);

    Screen currentScreen() const;
    // Whether the call surfaces show a call in that state: while it connects,
    // is connected or reconnects, except while a join to a room known to be locked waits
    // for its grant. The service most likely refuses that one and the knock
    // shows on the room's card, so the call would only flash on screen.
    bool showsCall(const CallState &state) const;
    QString screen() const;
    QString callRoomName() const;
    static QString windowTitle(const QString &roomName);
    QString windowTitle() const { return windowTitle(callRoomName()); }
    bool isReturningUser() const;
    bool isSignInRemembered() const { return m_isSignInRemembered; }
    void setSignInRemembered(bool remembered);
    bool isKeychainNoticeDismissed() const { return m_isKeychainNoticeDismissed; }

    AuthSession *session() const { return m_session; }
    WorkspaceStore *workspaces() const { return m_workspaces; }
    PresenceController *presence() const { return m_presence; }
    CallSession *call() const { return m_call; }
    Localization *localization() const { return m_localization; }
    WorkspaceScreenInputs *workspaceInputs() const { return m_workspaceInputs; }
    bool canSwitchToFloating() const { return static_cast<bool>(onSwitchToFloating); }
    void setWorkspaceInputs(WorkspaceScreenInputs *inputs) { m_workspaceInputs = inputs; }

    Q_INVOKABLE void openRoom(const QString &roomId);
    Q_INVOKABLE void leaveCall();
    // tab: a settings tab's raw value; an unknown one opens the settings as
    // they were.
    Q_INVOKABLE void openSettings(const QString &tab);
    Q_INVOKABLE void switchToFloating();
    Q_INVOKABLE void dismissKeychainNotice();

    // Installed by the shell.
    std::function<void(const QString &roomId)> onOpenRoom;
    std::function<void()> onLeaveCall;
    // Seams the settings window and the floating panel fill.
    std::function<void(const QString &tab)> onOpenSettings;
    std::function<void()> onSwitchToFloating;

signals:
    void screenChanged();
    void callRoomNameChanged();
    void isSignInRememberedChanged();
    void isKeychainNoticeDismissedChanged();

private:
    QPointer<AuthSession> m_session;
    QPointer<WorkspaceStore> m_workspaces;
    QPointer<PresenceController> m_presence;
    QPointer<CallSession> m_call;
    QPointer<Localization> m_localization;
    QPointer<WorkspaceScreenInputs> m_workspaceInputs;
    bool m_isSignInRemembered = true;
    bool m_isKeychainNoticeDismissed = false;
};
