import QtQuick
import QtQuick.Controls.Basic
import Plendix.Kit

// The device chevron at a control's top-right corner: laid over the control
// (fill it), it shows while the pointer is over the control or the chevron
// has keyboard focus, and asks for its menu to open above the control.
Item {
    id: root

    property string label

    // The menu's owner pops it up beside `anchor`.
    signal menuRequested(Item anchor)

    readonly property bool isShown: hover.hovered || chevronHover.hovered || chevron.activeFocus
    // The chevron's tooltip is up, in the place of the control's.
    readonly property bool isChevronHovered: chevronHover.hovered

    HoverHandler {
        id: hover
    }

    Item {
        id: chevron
        objectName: "deviceChevron"
        width: 22
        height: 22
        x: root.width - width + 4
        y: -4
        opacity: root.isShown ? 1 : 0
        // Always reachable with Tab: the keyboard brings it into view.
        activeFocusOnTab: true

        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

        Accessible.role: Accessible.ButtonMenu
        Accessible.name: root.label
        Accessible.onPressAction: root.menuRequested(root)
        Keys.onSpacePressed: root.menuRequested(root)
        Keys.onReturnPressed: root.menuRequested(root)

        HoverHandler {
            id: chevronHover
        }

        SoftShadow {
            radius: 11
            blur: 4
            offsetY: 2
            shadowOpacity: 0.45
        }

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: GlassStyle.chevronFill
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.1)
            antialiasing: true
        }

        SymbolIcon {
            anchors.centerIn: parent
            width: 11
            height: 11
            name: "chevron.up"
            color: "white"
        }

        FocusRing {
            shown: chevron.activeFocus
            controlRadius: 11
        }

        MouseArea {
            anchors.fill: parent
            enabled: root.isShown
            hoverEnabled: true
            onClicked: root.menuRequested(root)
        }

        PlainToolTip {
            text: root.label
            shown: chevronHover.hovered && root.isShown
        }
    }
}
