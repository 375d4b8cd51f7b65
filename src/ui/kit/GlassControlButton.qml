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

    readonly property bool hovered: pointer.containsMouse && enabled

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

    MouseArea {
        id: pointer
        anchors.fill: parent
        enabled: root.enabled
        hoverEnabled: true
        onClicked: root.activate()
    }

    PlainToolTip {
        text: root.label
        shown: root.hovered
    }
}
