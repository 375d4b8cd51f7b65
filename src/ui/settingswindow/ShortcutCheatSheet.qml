pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.SettingsWindow

// The keyboard-shortcut window's list: the call keys that work from any
// application, then the keys of Plendix's own windows. A row whose keys do
// nothing now is dimmed, with the reason under it.
Rectangle {
    id: root

    required property ShortcutSheetModel entries

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 48
    color: Tokens.bg

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 0

        Text {
            objectName: "shortcutsTitle"
            Layout.bottomMargin: 4
            text: Localization.text("macApp.shortcuts.title")
            textFormat: Text.PlainText
            font: Tokens.font("Bricolage Grotesque", 17, Font.DemiBold)
            color: Tokens.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "shortcutsNote"
            Layout.fillWidth: true
            Layout.bottomMargin: 4
            text: Localization.text("macApp.shortcuts.globalNote")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.font("Geist", 11, Font.Normal)
            color: Tokens.textMuted
        }

        Text {
            objectName: "globalKeysNote"
            Layout.fillWidth: true
            Layout.bottomMargin: 14
            text: root.entries.globalKeysNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.font("Geist", 11, Font.Normal)
            color: Tokens.textMuted
        }

        Repeater {
            model: root.entries

            ColumnLayout {
                id: entry
                required property string action
                required property string keys
                required property bool isGlobal
                required property string unavailableReason
                required property string accessibleLabel
                required property int index
                readonly property bool isUnavailable: unavailableReason !== ""

                objectName: "shortcut" + index
                Layout.fillWidth: true
                spacing: 0
                Accessible.role: Accessible.StaticText
                Accessible.name: accessibleLabel

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 5
                    Layout.bottomMargin: entry.isUnavailable ? 0 : 5
                    spacing: 10

                    Text {
                        objectName: "shortcutAction"
                        Layout.fillWidth: true
                        // Whole pixels: the layout rounds a fractional width
                        // down, which would wrap the last word.
                        Layout.preferredWidth: Math.ceil(implicitWidth)
                        Layout.maximumWidth: Math.ceil(implicitWidth)
                        Layout.alignment: Qt.AlignBaseline
                        text: entry.action
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Tokens.font("Geist", 12, Font.Normal)
                        color: entry.isUnavailable ? Tokens.textMuted : Tokens.textSecondary
                        Accessible.ignored: true
                    }
                    Rectangle {
                        objectName: "globalBadge"
                        visible: entry.isGlobal
                        Layout.alignment: Qt.AlignBaseline
                        baselineOffset: badgeText.y + badgeText.baselineOffset
                        implicitWidth: badgeText.implicitWidth + 10
                        implicitHeight: badgeText.implicitHeight + 2
                        radius: height / 2
                        color: Tokens.hover
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: Localization.text("macApp.shortcuts.globalBadge")
                            textFormat: Text.PlainText
                            font: Tokens.font("Geist", 9, Font.Medium)
                            color: Tokens.textMuted
                        }
                        Accessible.ignored: true
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 12
                    }
                    Text {
                        Layout.alignment: Qt.AlignBaseline
                        text: entry.keys
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: 12
                        color: Tokens.textPrimary
                        Accessible.ignored: true
                    }
                }

                Text {
                    objectName: "unavailableReason"
                    visible: entry.isUnavailable
                    Layout.fillWidth: true
                    Layout.bottomMargin: 5
                    text: entry.unavailableReason
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Tokens.font("Geist", 10, Font.Normal)
                    color: Tokens.textMuted
                    Accessible.ignored: true
                }
            }
        }
    }
}
