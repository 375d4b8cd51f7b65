import QtQuick
import Plendix.Kit
import Plendix.Bubbles

// A round chip on a bubble's rim: an icon on a coloured disc, set off from
// the bubble by a dark ring.
Item {
    id: chip

    property string icon
    property real diameter: 16
    property color background
    property color foreground: "white"

    width: diameter
    height: diameter
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: BubbleStyle.chipRing()
        antialiasing: true

        SoftShadow {
            radius: parent.radius
            blur: 3
            offsetY: 2
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: chip.background
        antialiasing: true

        SymbolIcon {
            anchors.centerIn: parent
            width: chip.diameter * 0.6
            height: width
            name: chip.icon
            color: chip.foreground
        }
    }
}
