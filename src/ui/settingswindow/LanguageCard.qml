import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.SettingsWindow

// The interface language saved with the account. The choice shows at once
// and is applied to the interface at the next sign-in.
WebCard {
    id: root

    required property SettingsViewModel settings

    objectName: "languageCard"
    title: Localization.text("settings.language.title")
    subtitle: Localization.text("settings.language.subtitle")
    subtitleSize: 12

    WebSelect {
        objectName: "languageSelect"
        Layout.fillWidth: true
        label: Localization.text("settings.language.label")
        helperText: root.settings.languageHelperText
        options: root.settings.languageOptions
        selection: root.settings.language
        // Choosing writes the field's own selection; it follows the store
        // again, which takes the choice back when saving it fails.
        onActivated: value => {
            root.settings.chooseLanguage(value)
            selection = Qt.binding(() => root.settings.language)
        }
    }
}
