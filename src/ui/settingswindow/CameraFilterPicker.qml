pragma ComponentBehavior: Bound
import QtQuick
import Plendix.Kit
import Plendix.SettingsWindow

// The camera filters as wrapping pills, each with its name and, for the mood
// filters, a swatch of its colours. Keeps no state: the pill whose value is
// `selection` is drawn selected, and every click is reported, also one on
// the selected pill.
Rectangle {
    id: root

    required property CameraFilterListModel filters
    property string selection
    property bool isDisabled: false
    property string accessibilityLabel

    signal chosen(string value)

    implicitWidth: 480
    implicitHeight: flow.implicitHeight + 12
    radius: 20
    color: Tokens.hover
    antialiasing: true
    opacity: isDisabled ? 0.5 : 1
    enabled: !isDisabled

    Accessible.role: Accessible.Grouping
    Accessible.name: accessibilityLabel

    FlowLayout {
        id: flow
        x: 6
        y: 6
        width: root.width - 12
        spacing: 8

        Repeater {
            model: root.filters

            Rectangle {
                id: pill
                required property string value
                required property string label
                required property var colours
                required property bool hasPalette
                readonly property bool isSelected: value === root.selection

                objectName: "pill-" + value
                implicitWidth: face.implicitWidth + 24
                implicitHeight: face.implicitHeight + 12
                radius: height / 2
                color: isSelected ? Tokens.accent : "transparent"
                antialiasing: true

                Accessible.role: Accessible.Button
                Accessible.name: label
                Accessible.selected: isSelected
                Accessible.onPressAction: root.chosen(pill.value)

                Row {
                    id: face
                    anchors.centerIn: parent
                    spacing: 8

                    Rectangle {
                        objectName: "swatch"
                        visible: pill.hasPalette
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 10
                        radius: 5
                        antialiasing: true
                        Accessible.ignored: true
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: pill.hasPalette ? pill.colours[0] : "transparent" }
                            GradientStop { position: 0.5; color: pill.hasPalette ? pill.colours[1] : "transparent" }
                            GradientStop { position: 1; color: pill.hasPalette ? pill.colours[2] : "transparent" }
                        }
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: pill.label
                        textFormat: Text.PlainText
                        font: Tokens.font("Geist", 14, Font.Normal)
                        color: pill.isSelected ? Tokens.textPrimary : Tokens.textSecondary
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.chosen(pill.value)
                }
            }
        }
    }
}
