import QtQuick
import Plendix.Kit

// The people in a room as overlapping ringed avatars, the first on top, and
// a chip counting those beyond five.
Row {
    id: row

    property var occupants: []
    property int overflowCount: 0

    spacing: -10

    Repeater {
        model: row.occupants
        delegate: Item {
            id: slot
            required property var modelData
            required property int index
            width: 32
            height: 32
            z: 5 - index
            WebAvatar {
                anchors.fill: parent
                name: slot.modelData.name
                url: slot.modelData.avatarURL
                size: "sm"
                maxInitials: 1
            }
            Ring {}
        }
    }
    Item {
        visible: row.overflowCount > 0
        objectName: "overflowChip"
        width: 32
        height: 32
        z: 6
        Accessible.role: Accessible.StaticText
        Accessible.name: Localization.format("workspace.roomCard.membersMore", [row.overflowCount])
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Tokens.webOverflowChip
            border.width: 0.5
            border.color: Qt.rgba(1, 1, 1, 0.12)
            antialiasing: true
        }
        Text {
            anchors.centerIn: parent
            text: Localization.format("kit.overflowCount", [row.overflowCount])
            textFormat: Text.PlainText
            font: Tokens.font("Geist", 12, Font.DemiBold)
            color: "white"
            Accessible.ignored: true
        }
        Ring {}
    }

    component Ring: Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Tokens.webRoomCard
        antialiasing: true
    }
}
