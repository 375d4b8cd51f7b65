import QtQuick
import QtQuick.Controls.Basic
import Plendix.Kit
import Plendix.Shell
import Plendix.WorkspaceWindow

// The main window's content: one screen at a time, chosen by the sign-in
// state and the call state.
Rectangle {
    id: root

    required property RootViewModel shell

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
        }
    }

    Component {
        id: workspaceScreen
        SignedInScreen {
            objectName: "workspaceScreen"
            shell: root.shell
        }
    }

    Component {
        id: callScreen
        InCallScreen {
            objectName: "callScreen"
            shell: root.shell
        }
    }
}
