import QtQuick
import QtQuick.Layouts
import Plendix.SettingsWindow

ColumnLayout {
    id: tab

    required property SettingsViewModel settings

    objectName: "cameraPane"
    spacing: 24

    CameraCards {
        objectName: "cameraCards"
        Layout.fillWidth: true
        preferences: tab.settings.preferences
        session: tab.settings.call
    }
}
