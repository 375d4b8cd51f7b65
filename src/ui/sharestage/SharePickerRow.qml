import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.ShareStage

// One screen or window of the share picker, under its group's heading when
// it is the group's first. Its title comes from another program and is shown
// as plain text.
Column {
    id: entry

    required property int index
    required property string title
    required property string detail
    required property string symbol
    required property string groupKey
    required property bool startsGroup
    required property bool isSelected
    required property var thumbnail

    signal chosen(int row)
    signal activated(int row)

    SharePickerHeading {
        width: entry.width
        visible: entry.startsGroup
        titleKey: entry.groupKey
    }

    Rectangle {
        id: row
        objectName: "target" + entry.index
        width: entry.width
        height: 72
        radius: 12
        color: entry.isSelected ? Qt.rgba(Tokens.accent.r, Tokens.accent.g, Tokens.accent.b, 0.16)
                                : pointer.containsMouse ? Tokens.hover : "transparent"
        border.width: entry.isSelected ? 1 : 0
        border.color: Tokens.accent
        Behavior on color { ColorAnimation { duration: Tokens.durationFast; easing.type: Easing.OutQuad } }

        Accessible.role: Accessible.ListItem
        Accessible.name: entry.title
        Accessible.description: entry.detail
        Accessible.selected: entry.isSelected
        Accessible.onPressAction: entry.chosen(entry.index)

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 14
            spacing: 12

            // The target's picture where there is one, else its kind's symbol.
            Rectangle {
                Layout.preferredWidth: 80
                Layout.preferredHeight: 50
                radius: 8
                clip: true
                color: entry.isSelected ? Qt.rgba(Tokens.accent.r, Tokens.accent.g, Tokens.accent.b, 0.24) : Tokens.elevated

                ShareThumbnail {
                    id: picture
                    objectName: "targetThumbnail"
                    anchors.fill: parent
                    anchors.margins: 3
                    image: entry.thumbnail
                    Accessible.ignored: true
                }
                SymbolIcon {
                    anchors.centerIn: parent
                    visible: !picture.hasImage
                    width: 18
                    height: 18
                    name: entry.symbol
                    color: entry.isSelected ? Tokens.accent : Tokens.textSecondary
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    objectName: "targetTitle"
                    Layout.fillWidth: true
                    text: entry.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Tokens.font("Geist", 14, Font.Medium)
                    color: Tokens.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: entry.detail
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Tokens.font("Geist", 12, Font.Normal)
                    color: Tokens.textMuted
                }
            }

            SymbolIcon {
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
                name: "checkmark"
                color: Tokens.accent
                opacity: entry.isSelected ? 1 : 0
            }
        }

        MouseArea {
            id: pointer
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: entry.chosen(entry.index)
            onDoubleClicked: entry.activated(entry.index)
        }
    }
}
