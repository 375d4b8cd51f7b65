import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.Shell

// Stands in for the call view: the room and a way out.
Rectangle {
    id: screen

    required property RootViewModel shell

    color: Tokens.bg

    ColumnLayout {
        anchors.centerIn: parent
        width: 320
        spacing: 16

        Text {
            objectName: "callRoomName"
            text: screen.shell.callRoomName
            textFormat: Text.PlainText
            font: Tokens.font("Bricolage Grotesque", 24, Font.DemiBold)
            color: Tokens.textPrimary
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        WebButton {
            objectName: "leaveButton"
            title: Localization.text("room.controls.leaveCall")
            variant: "danger"
            size: "md"
            fillsWidth: true
            onClicked: screen.shell.leaveCall()
        }
    }
}
