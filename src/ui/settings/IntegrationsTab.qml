import QtQuick
import Plendix.Settings

IntegrationsPane {
    id: tab

    required property SettingsViewModel settings

    model: tab.settings.makeIntegrationsPane(tab)
}
