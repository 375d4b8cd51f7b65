import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// A labelled on/off switch. Pressing it, by pointer or Space, flips `isOn`
// and reports it; disabled it is dimmed to 40 % and ignores presses.
Item {
    id: root

    property string label
    property bool isOn: false

    signal toggled(bool isOn)

    function toggle() {
        if (!enabled)
            return
        isOn = !isOn
        toggled(isOn)
    }

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    activeFocusOnTab: enabled
    opacity: enabled ? 1 : 0.4

    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: isOn
    Accessible.description: isOn ? Localization.text("kit.on") : Localization.text("kit.off")
    Accessible.onPressAction: toggle()
    Accessible.onToggleAction: toggle()

    Keys.onSpacePressed: toggle()

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 12

        Rectangle {
            id: track
            objectName: "track"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 44
            implicitHeight: 24
            radius: 12
            color: root.isOn ? Tokens.accent : Tokens.hover
            antialiasing: true
            Accessible.ignored: true
            Behavior on color { ColorAnimation { duration: Tokens.durationFast; easing.type: Easing.OutQuad } }

            Rectangle {
                objectName: "knob"
                x: root.isOn ? 22 : 2
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                radius: 10
                color: Tokens.textPrimary
                antialiasing: true
                Behavior on x { NumberAnimation { duration: Tokens.durationFast; easing.type: Easing.OutQuad } }

                SoftShadow {
                    radius: 10
                    blur: 2
                    offsetY: 1
                    shadowOpacity: 0.25
                }
            }

            FocusRing {
                shown: root.activeFocus
                controlRadius: 12
            }
        }

        Text {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: root.label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.font("Geist", 14, Font.Normal)
            color: Tokens.textPrimary
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.enabled
        onClicked: root.toggle()
    }
}
