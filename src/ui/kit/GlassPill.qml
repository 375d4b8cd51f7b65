import QtQuick
import Plendix.Kit

// A capsule of glass holding its content in one row, vertically centred.
Item {
    id: root

    property real padding: 6
    property real gap: 4
    default property alias content: row.data

    implicitWidth: row.implicitWidth + 2 * padding
    implicitHeight: row.implicitHeight + 2 * padding

    SoftShadow {
        radius: root.height / 2
        blur: 12
        offsetY: 8
        shadowOpacity: 0.4
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: GlassStyle.pillFill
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
