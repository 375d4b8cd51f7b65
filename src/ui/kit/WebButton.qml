import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// A text button with an optional leading symbol. Disabled while loading, when
// it looks like any disabled button and keeps its title.
Item {
    id: root

    property string title
    property string systemImage
    property string variant: "primary"
    property string size: "md"
    property bool fillsWidth: false
    property bool isLoading: false
    // In a modal's footer: the button Return (default) or Escape (cancel) runs.
    property bool isDefaultAction: false
    property bool isCancelAction: false

    readonly property bool effectiveEnabled: enabled && !isLoading
    readonly property bool hovered: pointer.containsMouse
    readonly property bool pressed: pointer.pressed
    readonly property real cornerRadius: WebStyle.buttonRadius(size)

    signal clicked()

    function activate() {
        if (effectiveEnabled)
            clicked()
    }

    implicitWidth: content.implicitWidth + 2 * WebStyle.buttonPadding(size)
    implicitHeight: WebStyle.controlHeight(size)
    Layout.fillWidth: fillsWidth
    Layout.preferredHeight: implicitHeight
    // Qt keeps the item holding the keyboard in the Tab chain (and warns);
    // a button that starts loading leaves it once the keyboard moves on.
    activeFocusOnTab: effectiveEnabled || activeFocus

    scale: pressed ? 0.95 : 1
    Behavior on scale { NumberAnimation { duration: Tokens.durationPress; easing.type: Easing.OutQuad } }

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: isLoading ? Localization.text("kit.working") : ""
    Accessible.onPressAction: activate()

    Keys.onSpacePressed: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    Rectangle {
        id: background
        anchors.fill: parent
        radius: root.cornerRadius
        color: WebStyle.buttonFill(root.variant, root.hovered, root.effectiveEnabled)
        antialiasing: true
        Behavior on color { ColorAnimation { duration: Tokens.durationFast; easing.type: Easing.OutQuad } }
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8

        readonly property color foreground: WebStyle.buttonForeground(root.variant, root.hovered, root.effectiveEnabled)

        SymbolIcon {
            visible: root.systemImage !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: WebStyle.buttonSymbolSize(root.size)
            height: width
            name: root.systemImage
            color: content.foreground
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            font: Tokens.font("Geist", WebStyle.buttonTitleSize(root.size), Font.Medium)
            color: content.foreground
            Behavior on color { ColorAnimation { duration: Tokens.durationFast; easing.type: Easing.OutQuad } }
        }
    }

    FocusRing {
        objectName: "focusRing"
        shown: root.activeFocus
        controlRadius: root.cornerRadius
        ringColor: WebStyle.buttonFocusRing(root.variant)
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        enabled: root.effectiveEnabled
        hoverEnabled: true
        onClicked: root.activate()
    }
}
