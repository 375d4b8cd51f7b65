import QtQuick
import QtQuick.Controls.Basic
import Plendix.Kit

// The small chevron at a control's top-right corner that opens its device
// menu above it; shown while the control or the chevron is hovered, or the
// chevron has keyboard focus.
Item {
    id: root

    property string label
    property bool controlHovered: false

    signal menuRequested(Item anchor)

    readonly property bool shown: controlHovered || pointer.containsMouse || activeFocus

    width: 22
    height: 22
    opacity: shown ? 1 : 0
    enabled: shown
    activeFocusOnTab: true
    Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: label
    Accessible.onPressAction: root.menuRequested(root)
    Keys.onSpacePressed: root.menuRequested(root)
    Keys.onReturnPressed: root.menuRequested(root)

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.alpha(Tokens.webRoomCard, 0.95)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    SymbolIcon {
        anchors.centerIn: parent
        width: 11
        height: 11
        name: "chevron.up"
        color: "white"
    }

    FocusRing {
        shown: root.activeFocus
        controlRadius: 11
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.menuRequested(root)
    }

    ToolTip.visible: pointer.containsMouse
    ToolTip.text: label
    ToolTip.delay: 600
}
