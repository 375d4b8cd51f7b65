import QtQuick
import QtQuick.Controls.Basic
import Plendix.Kit

// A round (or rounded-square) glass button of the call controls. Its label
// is its tooltip and its accessible name; "Open" is spoken while expanded.
Item {
    id: root

    property string icon
    property string label
    property real size: 40
    property bool isActive: false
    property bool isDanger: false
    property bool isSquare: false
    property string badge
    // Unset (undefined) on controls that open nothing.
    property var isExpanded

    // Set while something laid over the control (a device chevron) shows its
    // own tooltip there.
    property bool isToolTipCovered: false

    // Hover of the whole control, what is laid over it included.
    readonly property bool hovered: hover.hovered && enabled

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
    Accessible.checkable: true
    Accessible.checked: isActive
    Accessible.onPressAction: activate()

    Keys.onSpacePressed: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    GlassControlSurface {
        id: surface
        anchors.fill: parent
        icon: root.icon
        size: root.size
        isActive: root.isActive
        isDanger: root.isDanger
        isSquare: root.isSquare
        badge: root.badge
        isHovered: root.hovered
    }

    FocusRing {
        shown: root.activeFocus
        controlRadius: surface.cornerRadius
    }

    HoverHandler {
        id: hover
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.enabled
        onClicked: root.activate()
    }

    // Gives way while what the control opened is showing: it would lie over
    // the popover above the control.
    PlainToolTip {
        text: root.label
        shown: root.hovered && root.isExpanded !== true && !root.isToolTipCovered
    }
}
