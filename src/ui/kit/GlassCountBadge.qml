import QtQuick
import QtQuick.Controls.Basic
import Plendix.Kit

// An icon with a count in a small glass capsule, spoken as its label.
Item {
    id: root

    property string icon
    property int count: 0
    property string label

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 40

    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.04)
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.04)
        antialiasing: true
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        ControlIconView {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            icon: root.icon
            color: Tokens.webInkOnCard
        }

        Text {
            objectName: "countText"
            anchors.verticalCenter: parent.verticalCenter
            text: Number(root.count).toLocaleString(Qt.locale(), "f", 0)
            textFormat: Text.PlainText
            font: Tokens.font("Bricolage Grotesque", 13, Font.Medium)
            color: Tokens.webInkOnCard
        }
    }

    HoverHandler {
        id: hover
    }

    PlainToolTip {
        text: root.label
        shown: hover.hovered
    }
}
