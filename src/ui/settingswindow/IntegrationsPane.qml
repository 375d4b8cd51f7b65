pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plendix.Kit
import Plendix.SettingsWindow

// The integrations tab: the Slack card, the Notion card while the service
// offers one, a card saying there is nothing to connect, and the message of
// a failed Notion status. The statuses are read each time it shows.
Item {
    id: root

    required property IntegrationsPaneModel model

    objectName: "integrationsPane"
    implicitHeight: model.isLoading ? spinner.implicitHeight : cards.implicitHeight

    // Each showing of the pane reads once: made inside a window that shows
    // later, or shown again, it reads when its window becomes visible.
    readonly property bool isShown: root.Window.window !== null && root.Window.window.visible
    onIsShownChanged: {
        if (isShown)
            model.load()
    }
    Component.onCompleted: {
        if (isShown)
            model.load()
    }

    BusyIndicator {
        id: spinner
        objectName: "integrationsLoading"
        visible: root.model.isLoading
        running: visible
        anchors.horizontalCenter: parent.horizontalCenter
        implicitWidth: 32
        implicitHeight: 32
        Accessible.name: Localization.text("common.loading")
    }

    ColumnLayout {
        id: cards
        visible: !root.model.isLoading
        width: parent.width
        spacing: 24

        WebCard {
            objectName: "slackCard"
            Layout.fillWidth: true

            IntegrationHeading {
                title: Localization.text("settings.slackStatus.title")
                badge: root.model.isSlackConnected ? Localization.text("settings.slackStatus.connected") : ""
            }
            Text {
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                text: Localization.text("settings.slackStatus.description")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.font("Geist", 14, Font.Normal)
                color: Tokens.textMuted
            }
            ColumnLayout {
                visible: root.model.isSlackConnected
                spacing: 6
                WebButton {
                    objectName: "slackDisconnect"
                    title: Localization.text("settings.slackStatus.disconnect")
                    variant: "ghost"
                    size: "sm"
                    onClicked: root.model.disconnectSlack()
                }
                HintText {
                    text: Localization.text("settings.slackStatus.disconnectHint")
                }
            }
            WebButton {
                objectName: "slackConnect"
                visible: !root.model.isSlackConnected
                title: Localization.text("settings.slackStatus.connect")
                onClicked: root.model.connectSlack()
            }
        }

        WebCard {
            objectName: "notionCard"
            visible: root.model.isNotionConfigured
            Layout.fillWidth: true

            IntegrationHeading {
                title: Localization.text("settings.notion.title")
                badge: root.model.notionBadge
            }
            Text {
                objectName: "notionWarning"
                visible: root.model.showsNotionWarning
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                text: Localization.text("settings.notion.exportWarning")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.font("Geist", 14, Font.Normal)
                color: Tokens.danger
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                text: Localization.text("settings.notion.description")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.font("Geist", 14, Font.Normal)
                color: Tokens.textMuted
            }
            ColumnLayout {
                visible: root.model.isNotionConnected
                Layout.fillWidth: true
                spacing: 16
                NotionTargetPicker {
                    Layout.fillWidth: true
                    model: root.model
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    WebButton {
                        objectName: "notionDisconnect"
                        title: Localization.text("settings.notion.disconnect")
                        variant: "ghost"
                        size: "sm"
                        onClicked: root.model.disconnectNotion()
                    }
                    HintText {
                        text: Localization.text("settings.notion.disconnectHint")
                    }
                }
            }
            WebButton {
                objectName: "notionConnect"
                visible: !root.model.isNotionConnected
                title: Localization.text("settings.notion.connect")
                onClicked: root.model.connectNotion()
            }
        }

        WebCard {
            objectName: "integrationsNoneCard"
            visible: root.model.showsNoneCard
            Layout.fillWidth: true
            title: Localization.text("settings.integrations.noneTitle")
            subtitle: Localization.text("settings.integrations.noneBody")
            subtitleSize: 12
        }

        Text {
            objectName: "integrationsError"
            visible: root.model.error !== ""
            Layout.fillWidth: true
            text: root.model.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.font("Geist", 12, Font.Normal)
            color: Tokens.danger
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
