import QtQuick
import Plendix.Kit

// The floating glass panel of the call controls' tools; its own width unless
// one is given.
Item {
    id: root

    // 0: as wide as the content.
    property real fixedWidth: 0
    default property alias content: holder.data

    implicitWidth: fixedWidth > 0 ? fixedWidth : holder.childrenRect.width + 24
    implicitHeight: holder.childrenRect.height + 24

    SoftShadow {
        radius: 18
        blur: 15
        offsetY: 12
        shadowOpacity: 0.5
    }

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: GlassStyle.popoverFill
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.08)
        antialiasing: true
    }

    Item {
        id: holder
        x: 12
        y: 12
        width: root.width - 24
        height: root.height - 24
    }
}
