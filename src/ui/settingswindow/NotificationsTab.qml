import QtQuick
import QtQuick.Layouts
import Plendix.SettingsWindow

ColumnLayout {
    id: tab

    required property SettingsViewModel settings

    objectName: "notificationsPane"
    spacing: 24

    NotificationCards {
        objectName: "notificationCards"
        Layout.fillWidth: true
        permission: tab.settings.notificationPermission
        preferences: tab.settings.preferences
    }
}
