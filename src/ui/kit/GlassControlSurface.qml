import QtQuick
import Plendix.Kit

// The look of a glass button without its action: icon, fill, border and an
// optional count badge. Grows a little under the pointer.
Item {
    id: root

    property string icon
    property real size: 40
    property bool isActive: false
    property bool isDanger: false
    property bool isSquare: false
    property string badge
    property bool isHovered: false

    readonly property real cornerRadius: GlassStyle.cornerRadius(size, isSquare)

    implicitWidth: size
    implicitHeight: size
    scale: isHovered ? 1.04 : 1

    Behavior on scale { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: GlassStyle.surfaceFill(root.isDanger, root.isActive, root.isHovered)
        border.width: 0.5
        border.color: GlassStyle.surfaceBorder(root.isDanger)
        antialiasing: true
    }

    ControlIconView {
        anchors.centerIn: parent
        width: GlassStyle.iconSize(root.size, root.isSquare)
        height: width
        icon: root.icon
        color: GlassStyle.iconColour(root.isDanger, root.isActive)
    }

    Rectangle {
        objectName: "glassBadge"
        visible: root.badge !== ""
        x: root.width - width + 2
        y: -2
        width: Math.max(14, badgeText.implicitWidth + 8)
        height: 14
        radius: height / 2
        color: GlassStyle.badgeFill
        Accessible.ignored: true

        Text {
            id: badgeText
            anchors.centerIn: parent
            text: root.badge
            textFormat: Text.PlainText
            font: Tokens.font("Geist Mono", 9, Font.DemiBold)
            color: "white"
        }
    }
}
