import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plendix.Kit
import Plendix.SettingsWindow

// The settings window's content: the title, the tab bar and the pane of the
// selected tab, in a column at most 768 points wide, centred.
Rectangle {
    id: root

    required property SettingsViewModel settings

    implicitWidth: 720
    implicitHeight: 520
    color: Tokens.bg

    ScrollView {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        Item {
            width: scroller.availableWidth
            implicitHeight: column.implicitHeight + 64

            ColumnLayout {
                id: column
                x: Math.max(24, (parent.width - width) / 2)
                y: 32
                width: Math.min(768, parent.width - 48)
                spacing: 24

                Text {
                    objectName: "settingsTitle"
                    text: Localization.text("settings.title")
                    textFormat: Text.PlainText
                    font: Tokens.font("Bricolage Grotesque", 24, Font.DemiBold)
                    color: Tokens.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                WebSegmentedControl {
                    objectName: "settingsTabs"
                    items: root.settings.tabs
                    selection: root.settings.tab
                    accessibilityLabel: Localization.text("settings.tabsAria")
                    // The route is the one selection: it also moves when
                    // settings open on a tab or the session ends.
                    onActivated: value => {
                        root.settings.tab = value
                        selection = Qt.binding(() => root.settings.tab)
                    }
                }

                // Each tab is a file of its own, built afresh when chosen
                // and handed the settings as it is made.
                Loader {
                    id: pane
                    objectName: "settingsPane"
                    Layout.fillWidth: true

                    readonly property string tabFile: {
                        switch (root.settings.tab) {
                        case "devices": return "DevicesTab.qml"
                        case "camera": return "CameraTab.qml"
                        case "integrations": return "IntegrationsTab.qml"
                        case "notifications": return "NotificationsTab.qml"
                        default: return "PersonalTab.qml"
                        }
                    }

                    function load() {
                        setSource(tabFile, { settings: root.settings })
                    }

                    onTabFileChanged: load()
                    Component.onCompleted: load()
                }
            }
        }
    }
}
