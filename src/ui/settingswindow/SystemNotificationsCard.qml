import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.SettingsWindow

// What the desktop allows the application to raise, and the one action that
// can change it.
WebCard {
    id: root

    required property NotificationPermission permission

    title: Localization.text("macApp.systemNotifications.title")

    SystemNotificationsModel {
        id: model
        objectName: "systemNotificationsModel"
        permission: root.permission
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10

        Text {
            objectName: "permissionSentence"
            Layout.fillWidth: true
            text: model.sentence
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.font("Geist", 12, Font.Normal)
            color: Tokens.textMuted
        }

        WebButton {
            objectName: "allowButton"
            visible: model.button === "allow"
            title: Localization.text("macApp.systemNotifications.allow")
            variant: "secondary"
            size: "sm"
            enabled: !model.isAsking
            onClicked: model.allow()
        }

        WebButton {
            objectName: "openSettingsButton"
            visible: model.button === "openSettings"
            title: Localization.text("macApp.systemNotifications.openSettings")
            variant: "secondary"
            size: "sm"
            onClicked: model.openSettings()
        }
    }
}
