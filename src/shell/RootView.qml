import QtQuick
import QtQuick.Controls.Basic
import Plendix.Kit
import Plendix.Shell
import Plendix.WorkspaceWindow
import Plendix.CallView

// The main window's content: one screen at a time, chosen by the sign-in
// state and the call state.
Rectangle {
    id: root

    required property RootViewModel shell
    required property LinkNoticeBanner linkBanner
    // For the whole run: the notice does not come back after every call.
    property bool isKeychainNoticeDismissed: false

    color: Tokens.bg

    Loader {
        objectName: "screen"
        anchors.fill: parent
        sourceComponent: {
            switch (root.shell.screen) {
            case "signIn": return signInScreen
            case "workspace": return workspaceScreen
            case "call": return callScreen
            default: return restoringScreen
            }
        }
    }

    // The workspace screen stacks this notice with its own; over every other
    // screen it shows here: a link that asks to sign in arrives while the
    // sign-in screen shows.
    Loader {
        z: 1
        active: root.linkBanner.isShown && root.shell.screen !== "workspace"
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        sourceComponent: NoticeBanner {
            objectName: "linkNotice"
            title: root.linkBanner.title
            message: root.linkBanner.message
            actionTitle: root.linkBanner.actionTitle
            dismissTitle: root.linkBanner.dismissTitle
            hasAction: true
            hasDismiss: true
            onActionTriggered: root.linkBanner.runAction()
            onDismissed: root.linkBanner.dismiss()
        }
    }

    Component {
        id: restoringScreen
        Rectangle {
            objectName: "restoringScreen"
            color: Tokens.bg
            BusyIndicator {
                anchors.centerIn: parent
                width: 48
                height: 48
                running: true
                Accessible.name: Localization.text("macApp.restoringSession")
            }
        }
    }

    Component {
        id: signInScreen
        SignInView {
            objectName: "signInScreen"
            session: root.shell.session
            isReturning: root.shell.isReturningUser
        }
    }

    Component {
        id: workspaceScreen
        WorkspaceView {
            objectName: "workspaceScreen"
            inputs: root.shell.workspaceInputs
            isSignInRemembered: root.shell.isSignInRemembered
            isKeychainNoticeDismissed: root.isKeychainNoticeDismissed
            linkBanner: root.linkBanner
            onKeychainNoticeDismissed: root.isKeychainNoticeDismissed = true
        }
    }

    Component {
        id: callScreen
        CallView {
            objectName: "callScreen"
            session: root.shell.call
            roomName: root.shell.callRoomName
            canSwitchToFloating: root.shell.canSwitchToFloating
            onSwitchToFloatingRequested: root.shell.switchToFloating()
            onSettingsRequested: tab => root.shell.openSettings(tab)
            onLeaveRequested: root.shell.leaveCall()
        }
    }
}
