pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.SettingsWindow

// The Notion page summaries go to: the current choice with a button that
// opens the list of pages the service can write to.
ColumnLayout {
    id: root

    required property IntegrationsPaneModel model

    objectName: "notionTargetPicker"
    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            text: Localization.text("settings.notion.targetLabel")
            textFormat: Text.PlainText
            font: Tokens.font("Geist", 14, Font.Normal)
            color: Tokens.textMuted
        }
        Text {
            objectName: "notionTargetTitle"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            text: root.model.currentTargetTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Tokens.font("Geist", 14, Font.Normal)
            color: Tokens.textPrimary
        }
        WebButton {
            objectName: "notionTargetToggle"
            title: root.model.isPickingTarget ? Localization.text("settings.notion.targetClose")
                                              : Localization.text("settings.notion.targetChange")
            variant: "ghost"
            size: "sm"
            onClicked: root.model.toggleTargetPicker()
        }
    }

    HintText {
        objectName: "notionTargetEmpty"
        visible: root.model.isPickingTarget && !root.model.hasPages
        text: Localization.text("settings.notion.targetEmpty")
    }

    ColumnLayout {
        objectName: "notionPages"
        visible: root.model.isPickingTarget && root.model.hasPages
        Layout.fillWidth: true
        spacing: 4
        Accessible.role: Accessible.List
        Accessible.name: Localization.text("settings.notion.targetLabel")

        Repeater {
            model: root.model.pages

            Rectangle {
                id: row
                required property string pageId
                required property string title
                required property bool isTarget
                required property int index

                objectName: "notionPage" + index
                Layout.fillWidth: true
                implicitHeight: rowContent.implicitHeight + 12
                radius: 6
                color: isTarget ? Tokens.hover : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: title
                Accessible.selected: isTarget
                Accessible.onPressAction: root.model.chooseTarget(pageId)

                RowLayout {
                    id: rowContent
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 8
                    SymbolIcon {
                        name: "checkmark"
                        color: Tokens.accent
                        opacity: row.isTarget ? 1 : 0
                        Layout.preferredWidth: 11
                        Layout.preferredHeight: 11
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: Tokens.font("Geist", 14, Font.Normal)
                        color: Tokens.textPrimary
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.model.chooseTarget(row.pageId)
                }
            }
        }
    }

    HintText {
        visible: root.model.isPickingTarget && root.model.hasPages
        text: Localization.text("settings.notion.targetHint")
    }
}
