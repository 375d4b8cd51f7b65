import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plendix.Shell

// Stands in for the call view: the room and a way out.
Rectangle {
    id: screen

    required property RootViewModel shell

    color: "#0F1115"

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Text {
            objectName: "callRoomName"
            text: screen.shell.callRoomName
            textFormat: Text.PlainText
            color: "#FFFFFF"
            font.pixelSize: 24
            font.weight: Font.DemiBold
        }
        Button {
            objectName: "leaveButton"
            text: (screen.shell.l.revision, screen.shell.l.text("room.controls.leaveCall"))
            onClicked: screen.shell.leaveCall()
        }
    }
}
