import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plendix.Kit
import Plendix.Settings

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

                Loader {
                    id: pane
                    objectName: "settingsPane"
                    Layout.fillWidth: true
                    sourceComponent: {
                        switch (root.settings.tab) {
                        case "devices": return devicesPane
                        case "camera": return cameraPane
                        case "integrations": return integrationsPane
                        case "notifications": return notificationsPane
                        default: return personalPane
                        }
                    }
                }
            }
        }
    }

    // The cards of each pane stack 24 points apart. The named places are
    // where the profile and notification cards go once the shell hands the
    // view their avatar service and notification permission.
    Component {
        id: personalPane
        ColumnLayout {
            objectName: "personalPane"
            spacing: 24
            Item {
                objectName: "profileCardPlace"
                Layout.fillWidth: true
                implicitHeight: childrenRect.height
            }
            LanguageCard {
                Layout.fillWidth: true
                settings: root.settings
            }
        }
    }

    Component {
        id: devicesPane
        ColumnLayout {
            objectName: "devicesPane"
            spacing: 24
            DeviceCards {
                Layout.fillWidth: true
                session: root.settings.call
            }
        }
    }

    Component {
        id: cameraPane
        ColumnLayout {
            objectName: "cameraPane"
            spacing: 24
            CameraCards {
                Layout.fillWidth: true
                preferences: root.settings.preferences
                session: root.settings.call
            }
        }
    }

    Component {
        id: integrationsPane
        IntegrationsPane {
            id: integrations
            model: root.settings.makeIntegrationsPane(integrations)
        }
    }

    Component {
        id: notificationsPane
        ColumnLayout {
            objectName: "notificationsPane"
            spacing: 24
            Item {
                objectName: "notificationCardsPlace"
                Layout.fillWidth: true
                implicitHeight: childrenRect.height
            }
        }
    }
}
