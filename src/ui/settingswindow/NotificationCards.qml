import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.Workspace
import Plendix.SettingsWindow

// The notifications tab: the desktop's permission, then the product-update
// e-mail and Slack status preferences, then the preference store's last
// error.
ColumnLayout {
    id: root

    required property NotificationPermission permission
    required property PreferencesStore preferences

    spacing: 16

    NotificationCardsModel {
        id: model
        objectName: "notificationsModel"
        preferences: root.preferences
    }

    component PreferenceCard: WebCard {
        id: card
        property alias label: preferenceSwitch.label
        property alias hint: hintText.text
        property alias switchName: preferenceSwitch.objectName
        required property bool value
        signal chosen(bool isOn)

        Layout.fillWidth: true

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            WebSwitch {
                id: preferenceSwitch
                Layout.fillWidth: true
                isOn: card.value
                onToggled: on => {
                    card.chosen(on)
                    preferenceSwitch.isOn = Qt.binding(() => card.value)
                }
            }

            Text {
                id: hintText
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.font("Geist", 12, Font.Normal)
                color: Tokens.textMuted
            }
        }
    }

    SystemNotificationsCard {
        Layout.fillWidth: true
        permission: root.permission
    }

    PreferenceCard {
        title: Localization.text("settings.emailNotifications.title")
        label: Localization.text("settings.emailNotifications.productUpdates")
        hint: Localization.text("settings.emailNotifications.productUpdatesHint")
        switchName: "productUpdatesSwitch"
        value: model.productUpdateEmails
        onChosen: on => model.productUpdateEmails = on
    }

    PreferenceCard {
        title: Localization.text("settings.slackStatus.title")
        label: Localization.text("settings.slackStatus.toggle")
        hint: Localization.text("settings.slackStatus.toggleHint")
        switchName: "slackStatusSwitch"
        value: model.slackStatusEnabled
        onChosen: on => model.slackStatusEnabled = on
    }

    Text {
        objectName: "preferencesError"
        visible: model.lastError !== ""
        Layout.fillWidth: true
        text: model.lastError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Tokens.font("Geist", 12, Font.Normal)
        color: Tokens.danger
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
