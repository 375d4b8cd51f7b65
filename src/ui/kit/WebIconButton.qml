import QtQuick
import QtQuick.Controls.Basic
import Plendix.Kit

// A button that shows only a symbol; its label is its tooltip and its
// accessible name. Disabled it keeps its tone's colours at 40 % opacity.
Item {
    id: root

    property string label
    property string systemImage
    property string shape: "circle"
    property string size: "md"
    property string tone: "neutral"

    readonly property bool hovered: pointer.containsMouse && enabled
    readonly property bool pressed: pointer.pressed
    readonly property real cornerRadius: WebStyle.iconRadius(size, shape)

    signal clicked()

    function activate() {
        if (enabled)
            clicked()
    }

    implicitWidth: WebStyle.controlHeight(size)
    implicitHeight: implicitWidth
    activeFocusOnTab: enabled
    opacity: enabled ? 1 : 0.4

    scale: pressed ? 0.95 : 1
    Behavior on scale { NumberAnimation { duration: Tokens.durationPress; easing.type: Easing.OutQuad } }

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: activate()

    Keys.onSpacePressed: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: WebStyle.iconFill(root.tone, root.hovered)
        antialiasing: true
        Behavior on color { ColorAnimation { duration: Tokens.durationFast; easing.type: Easing.OutQuad } }
    }

    SymbolIcon {
        anchors.centerIn: parent
        width: WebStyle.iconSymbolSize(root.size)
        height: width
        name: root.systemImage
        color: WebStyle.iconForeground(root.tone, root.hovered)
    }

    FocusRing {
        objectName: "focusRing"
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

    PlainToolTip {
        text: root.label
        shown: root.hovered
    }
}
