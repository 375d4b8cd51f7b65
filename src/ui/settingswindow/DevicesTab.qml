import QtQuick
import QtQuick.Layouts
import Plendix.SettingsWindow

ColumnLayout {
    id: tab

    required property SettingsViewModel settings

    objectName: "devicesPane"
    spacing: 24

    DeviceCards {
        objectName: "deviceCards"
        Layout.fillWidth: true
        session: tab.settings.call
    }
}
