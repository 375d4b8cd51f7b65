import QtQuick
import Plendix.Kit

// A small capsule in a bubble's status row: one icon on a coloured capsule.
Rectangle {
    id: chip

    property string icon
    property real iconSize: 12
    property color background
    property color foreground: "white"

    implicitWidth: iconSize + 12
    implicitHeight: iconSize + 8
    radius: height / 2
    color: background
    antialiasing: true
    Accessible.ignored: true

    SoftShadow {
        radius: chip.radius
        blur: 4
        offsetY: 2
    }

    SymbolIcon {
        anchors.centerIn: parent
        width: chip.iconSize
        height: chip.iconSize
        name: chip.icon
        color: chip.foreground
    }
}
