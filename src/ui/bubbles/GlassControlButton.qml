import QtQuick
import QtQuick.Controls.Basic
import Plendix.Kit
import Plendix.Bubbles

// A call control in the glass look: a circle, or a rounded square, with an
// icon and an optional count badge. Its label is its tooltip and its
// accessible name.
Item {
    id: root

    property string icon
    property string label
    property real size: 40
    property bool isActive: false
    property bool isDanger: false
    property bool isSquare: false
    property string badge
    // Undefined where the control opens nothing.
    property var isExpanded

    readonly property bool hovered: pointer.containsMouse && enabled
    readonly property real cornerRadius: GlassTokens.cornerRadius(size, isSquare)

    signal clicked()

    function activate() {
        if (enabled)
            clicked()
    }

    implicitWidth: size
    implicitHeight: size
    activeFocusOnTab: enabled
    opacity: enabled ? 1 : 0.4

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.description: isExpanded === true ? qsTr("Open") : ""
    Accessible.checkable: isActive
    Accessible.checked: isActive
    Accessible.onPressAction: activate()

    Keys.onSpacePressed: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    Item {
        id: surface
        anchors.fill: parent
        scale: root.hovered ? 1.04 : 1
        Behavior on scale { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }

        Rectangle {
            anchors.fill: parent
            radius: root.cornerRadius
            color: GlassTokens.fill(root.isActive, root.isDanger, root.hovered)
            border.width: 0.5
            border.color: Qt.rgba(1, 1, 1, root.isDanger ? 0.25 : 0.04)
            antialiasing: true
            Behavior on color { ColorAnimation { duration: 140; easing.type: Easing.OutQuad } }
        }

        SymbolIcon {
            objectName: "icon"
            anchors.centerIn: parent
            width: root.size * (root.isSquare ? 0.55 : 0.5)
            height: width
            name: root.icon
            color: root.isDanger || root.isActive ? "white" : GlassTokens.ink
        }

        Rectangle {
            objectName: "badge"
            visible: root.badge !== ""
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: -2
            anchors.topMargin: -2
            width: Math.max(14, badgeText.implicitWidth + 8)
            height: 14
            radius: 7
            color: GlassTokens.badgeFill
            Accessible.ignored: true

            Text {
                id: badgeText
                anchors.centerIn: parent
                text: root.badge
                textFormat: Text.PlainText
                color: "white"
                font: Tokens.font("Geist Mono", 9, Font.DemiBold)
            }
        }
    }

    FocusRing {
        shown: root.activeFocus
        controlRadius: root.cornerRadius
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        enabled: root.enabled
        hoverEnabled: true
        onClicked: root.activate()
    }

    ToolTip.visible: hovered && label !== ""
    ToolTip.text: label
    ToolTip.delay: 600
}
