import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plendix.Shell

// Stands in for the workspace screen: who is signed in, the selected
// workspace's rooms, and a way out.
Rectangle {
    id: screen

    required property RootViewModel shell

    function tr(key) {
        return screen.shell.l.revision, screen.shell.l.text(key)
    }

    color: "#0F1115"

    ColumnLayout {
        anchors.centerIn: parent
        width: 448
        spacing: 16

        Text {
            objectName: "userName"
            text: screen.shell.session.userDisplayName
            textFormat: Text.PlainText
            color: "#FFFFFF"
            font.pixelSize: 24
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Text {
            objectName: "keychainNotice"
            visible: !screen.shell.isSignInRemembered
            text: screen.tr("shell.signInNotRemembered")
            textFormat: Text.PlainText
            color: "#F5B94A"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Repeater {
            model: screen.shell.workspaces.rooms
            delegate: Text {
                required property string name
                text: name
                textFormat: Text.PlainText
                color: "#7B8494"
                font.pixelSize: 14
            }
        }
        Button {
            objectName: "signOutButton"
            text: screen.tr("workspace.menu.signOut")
            onClicked: screen.shell.session.startSignOut()
        }
    }
}
