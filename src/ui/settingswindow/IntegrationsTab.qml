import QtQuick
import Plendix.SettingsWindow

IntegrationsPane {
    id: tab

    required property SettingsViewModel settings

    model: tab.settings.makeIntegrationsPane(tab)
}
