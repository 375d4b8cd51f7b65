import QtQuick
import Plendix.Kit
import Plendix.Shell
import Plendix.WorkspaceWindow

// The main window's content: one screen at a time, chosen by the sign-in
// state and the call state.
Rectangle {
    id: root

    required property RootViewModel shell
    required property LinkNoticeBanner linkBanner

    color: Tokens.bg

    // The first frame shows the sign-in or the wait for it. The workspace and
    // the call screens are loaded by address when first shown: a view named
    // here would load with this one, and everything it imports with it.
    Loader {
        anchors.fill: parent
        active: root.shell.screen === "restoring"
        sourceComponent: restoringScreen
    }

    Loader {
        anchors.fill: parent
        active: root.shell.screen === "signIn"
        sourceComponent: signInScreen
    }

    Loader {
        anchors.fill: parent
        active: root.shell.screen === "workspace"
        Component.onCompleted: setSource("WorkspaceScreen.qml", {shell: root.shell, linkBanner: root.linkBanner})
    }

    Loader {
        anchors.fill: parent
        active: root.shell.screen === "call"
        Component.onCompleted: setSource("CallScreen.qml", {shell: root.shell})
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
            BusySpinner {
                anchors.centerIn: parent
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
}
