import QtQuick
import QtQuick.Layouts
import Plendix.SettingsWindow

// The cards of a tab stack 24 points apart.
ColumnLayout {
    id: tab

    required property SettingsViewModel settings

    objectName: "personalPane"
    spacing: 24

    ProfileCard {
        objectName: "profileCard"
        Layout.fillWidth: true
        session: tab.settings.session
        avatars: tab.settings.avatars
    }
    LanguageCard {
        Layout.fillWidth: true
        settings: tab.settings
    }
}
