import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.Shell

// Stands in for the workspace screen: who is signed in, the selected
// workspace's rooms, and a way out.
Rectangle {
    id: screen

    required property RootViewModel shell

    color: Tokens.bg

    Rectangle {
        anchors.centerIn: parent
        width: 448
        height: column.implicitHeight + 40
        radius: Tokens.radiusCard
        color: Tokens.surface
        border.color: Qt.rgba(1, 1, 1, 0.05)

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12

            Text {
                objectName: "userName"
                text: screen.shell.session.userDisplayName
                textFormat: Text.PlainText
                font: Tokens.font("Bricolage Grotesque", 24, Font.DemiBold)
                color: Tokens.textPrimary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                objectName: "keychainNotice"
                visible: !screen.shell.isSignInRemembered
                text: Localization.text("shell.signInNotRemembered")
                textFormat: Text.PlainText
                font: Tokens.font("Geist", 13, Font.Normal)
                color: Tokens.warning
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Repeater {
                model: screen.shell.workspaces.rooms
                delegate: Text {
                    required property string name
                    text: name
                    textFormat: Text.PlainText
                    font: Tokens.font("Geist", 14, Font.Normal)
                    color: Tokens.textSecondary
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            WebButton {
                objectName: "signOutButton"
                Layout.topMargin: 8
                title: Localization.text("workspace.menu.signOut")
                variant: "secondary"
                size: "md"
                fillsWidth: true
                onClicked: screen.shell.session.startSignOut()
            }
        }
    }
}
