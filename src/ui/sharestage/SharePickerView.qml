pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plendix.Kit
import Plendix.ShareStage

// The share picker's window: the screens, then the windows, one of which the
// user selects and shares. Return shares the selection, Escape cancels, the
// arrow keys move the selection.
Rectangle {
    id: root

    required property ShareTargetPicker picker
    readonly property ShareTargetListModel targets: picker.targets

    implicitWidth: 460
    implicitHeight: 560
    color: Tokens.bg

    FocusScope {
        id: keys
        anchors.fill: parent
        focus: true

        Keys.onEscapePressed: root.picker.cancel()
        Keys.onReturnPressed: root.picker.share()
        Keys.onEnterPressed: root.picker.share()
        Keys.onUpPressed: root.targets.moveSelection(-1)
        Keys.onDownPressed: root.targets.moveSelection(1)

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 24
            spacing: 0

            Text {
                objectName: "pickerTitle"
                Layout.fillWidth: true
                text: Localization.text("room.sharePicker.title")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Tokens.font("Bricolage Grotesque", 18, Font.DemiBold)
                color: Tokens.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Text {
                Layout.fillWidth: true
                Layout.topMargin: 4
                Layout.bottomMargin: 16
                text: Localization.text("room.sharePicker.subtitle")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.font("Geist", 13, Font.Normal)
                color: Tokens.textSecondary
            }

            Rectangle {
                objectName: "targetWell"
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: Tokens.radiusCard
                color: Tokens.surface
                clip: true

                ListView {
                    id: list
                    objectName: "targetList"
                    anchors.fill: parent
                    anchors.margins: 8
                    visible: !root.targets.isEmpty
                    clip: true
                    model: root.targets
                    spacing: 2
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AsNeeded
                    }
                    currentIndex: root.targets.selectedRow
                    highlightFollowsCurrentItem: false
                    // The arrow keys never move the selection out of sight.
                    onCurrentIndexChanged: {
                        if (currentIndex >= 0)
                            positionViewAtIndex(currentIndex, ListView.Contain)
                    }
                    Accessible.role: Accessible.List
                    Accessible.name: Localization.text("room.sharePicker.title")

                    delegate: SharePickerRow {
                        width: list.width
                        onChosen: row => root.targets.select(row)
                        onActivated: row => root.picker.shareRow(row)
                    }
                }

                SharePickerEmpty {
                    objectName: "emptyState"
                    anchors.centerIn: parent
                    width: parent.width - 64
                    visible: root.targets.isEmpty
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 16
                spacing: 8

                Item {
                    Layout.fillWidth: true
                }
                WebButton {
                    objectName: "cancelButton"
                    title: Localization.text("common.cancel")
                    variant: "secondary"
                    isCancelAction: true
                    onClicked: root.picker.cancel()
                }
                WebButton {
                    objectName: "shareButton"
                    title: Localization.text("room.sharePicker.share")
                    enabled: root.targets.hasSelection
                    isDefaultAction: true
                    onClicked: root.picker.share()
                }
            }
        }
    }
}
