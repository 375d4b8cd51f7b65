pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plendix.Kit

// One transcript in the sidebar: the room and when it ran, opened by a click
// anywhere but on its two copy buttons, which lie above the open button.
Item {
    id: row

    property string roomName
    property string subtitle
    property bool hasSummary: false
    property string transcriptCopyLabel
    property string summaryCopyLabel
    // "transcript", "summary" or empty.
    property string copying
    property string copied
    property bool failed: false

    readonly property bool isHovered: hover.hovered

    signal opened()
    signal copyRequested(string kind)

    Layout.fillWidth: true
    implicitHeight: content.implicitHeight + 16
    Accessible.role: Accessible.Button
    Accessible.name: roomName + ", " + subtitle
    Accessible.description: copied !== "" ? Localization.text("workspace.sidebar.copied") : ""

    HoverHandler {
        id: hover
    }

    Item {
        id: openButton
        objectName: "openTranscript"
        anchors.fill: parent
        activeFocusOnTab: true
        Keys.onSpacePressed: row.opened()
        Keys.onReturnPressed: row.opened()
        PlainToolTip {
            text: row.roomName
            shown: pointer.containsMouse && title.truncated
        }

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: row.isHovered ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
            antialiasing: true
        }
        ColumnLayout {
            id: content
            x: 10
            y: 8
            width: parent.width - 20
            spacing: 5
            Text {
                id: title
                objectName: "transcriptTitle"
                Layout.fillWidth: true
                text: row.roomName
                textFormat: Text.PlainText
                font: Tokens.font("Geist", 13.5, Font.Medium)
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.round(fontMetrics.height + 4.725)
                color: Tokens.textPrimary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                FontMetrics {
                    id: fontMetrics
                    font: title.font
                }
            }
            Text {
                objectName: "transcriptSubtitle"
                Layout.fillWidth: true
                Layout.preferredHeight: 24
                Layout.rightMargin: 52
                text: row.subtitle
                textFormat: Text.PlainText
                font: Tokens.font("Geist", 11, Font.Normal)
                color: Tokens.textMuted
                // The failure line takes its place.
                opacity: row.failed ? 0 : 1
                verticalAlignment: Text.AlignVCenter
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
        FocusRing {
            shown: openButton.activeFocus
            controlRadius: 12
        }
        MouseArea {
            id: pointer
            anchors.fill: parent
            hoverEnabled: true
            onClicked: row.opened()
        }
    }

    Text {
        objectName: "copyFailed"
        visible: row.failed
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: 10
        anchors.bottomMargin: 8
        height: 24
        verticalAlignment: Text.AlignVCenter
        text: Localization.text("workspace.sidebar.copyFailed")
        textFormat: Text.PlainText
        font: Tokens.font("Geist", 11, Font.Normal)
        color: Tokens.danger
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 10
        anchors.bottomMargin: 8
        spacing: 4

        Repeater {
            model: [
                { kind: "transcript", symbol: "doc.text", label: row.transcriptCopyLabel, available: true },
                { kind: "summary", symbol: "list.clipboard", label: row.summaryCopyLabel, available: row.hasSummary }
            ]
            delegate: Item {
                id: button
                required property var modelData
                readonly property bool usable: modelData.available && row.copying === ""

                objectName: "copy-" + modelData.kind
                width: 24
                height: 24
                opacity: usable ? 1 : 0.4
                // Qt keeps the item holding the keyboard in the Tab chain.
                activeFocusOnTab: usable || activeFocus
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.onPressAction: row.copyRequested(modelData.kind)
                Keys.onSpacePressed: row.copyRequested(modelData.kind)
                Keys.onReturnPressed: row.copyRequested(modelData.kind)
                PlainToolTip {
                    text: button.modelData.label
                    shown: buttonPointer.containsMouse
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 7
                    color: Qt.rgba(1, 1, 1, 0.05)
                    antialiasing: true
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    padding: 0
                    visible: row.copying === button.modelData.kind
                    running: visible
                }
                SymbolIcon {
                    anchors.centerIn: parent
                    visible: row.copying !== button.modelData.kind
                    width: 13
                    height: 13
                    name: row.copied === button.modelData.kind ? "checkmark" : button.modelData.symbol
                    color: row.copied === button.modelData.kind ? Tokens.success : Tokens.textMuted
                }
                FocusRing {
                    shown: button.activeFocus
                    controlRadius: 7
                }
                MouseArea {
                    id: buttonPointer
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: row.copyRequested(button.modelData.kind)
                }
            }
        }
    }
}
