import QtQuick
import Plendix.Bubbles

// A capsule of glass that holds controls in one row, centred vertically.
Item {
    id: root

    property real padding: 6
    property real gap: 4
    default property alias content: row.data

    implicitWidth: row.implicitWidth + 2 * padding
    implicitHeight: row.implicitHeight + 2 * padding

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: -4
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.25)
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: GlassTokens.pillFill
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.08)
        antialiasing: true
    }

    Row {
        id: row
        x: root.padding
        anchors.verticalCenter: parent.verticalCenter
        spacing: root.gap
    }
}
