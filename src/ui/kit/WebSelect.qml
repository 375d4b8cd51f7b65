import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// A labelled drop-down: shows the title of the first option whose value is
// the selection (empty when none is) and opens a native menu of every option
// below the field. Choosing one writes its value to `selection` and reports
// it. `options` is a list of {value, title}; anything given as `trailing`
// sits between the field and the helper line.
Item {
    id: root

    property string label
    property string helperText
    property var options: []
    property var selection
    property alias trailing: trailingArea.data

    readonly property string selectedTitle: {
        for (let index = 0; index < options.length; ++index) {
            if (options[index].value === selection)
                return options[index].title
        }
        return ""
    }

    signal activated(var value)

    function menuItems(): list<var> {
        return options.map(option => ({
            kind: "item",
            title: option.title,
            action: () => {
                root.selection = option.value
                root.activated(option.value)
            }
        }))
    }

    implicitWidth: 280
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 6

        Text {
            Layout.fillWidth: true
            text: root.label
            textFormat: Text.PlainText
            font: Tokens.font("Geist", 14, Font.Medium)
            color: Tokens.textSecondary
        }

        PlendixMenu {
            id: field
            objectName: "field"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            items: root.menuItems()
            edge: "below"
            focusRingRadius: Tokens.radiusInput
            opacity: root.enabled ? 1 : 0.5

            Accessible.name: root.label
            Accessible.description: root.selectedTitle

            Rectangle {
                anchors.fill: parent
                radius: Tokens.radiusInput
                color: Tokens.elevated
                opacity: hover.hovered && root.enabled ? 0.85 : 1
                antialiasing: true

                HoverHandler {
                    id: hover
                }
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8

                Text {
                    Layout.fillWidth: true
                    text: root.selectedTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Tokens.font("Geist", 14, Font.Normal)
                    color: Tokens.textPrimary
                }

                SymbolIcon {
                    Layout.leftMargin: 8
                    Layout.preferredWidth: 11
                    Layout.preferredHeight: 11
                    name: "chevron.up.chevron.down"
                    color: Tokens.textMuted
                }
            }
        }

        Item {
            id: trailingArea
            visible: children.length > 0
            Layout.fillWidth: true
            implicitHeight: childrenRect.height
        }

        Text {
            visible: root.helperText !== ""
            Layout.fillWidth: true
            text: root.helperText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.font("Geist", 12, Font.Normal)
            color: Tokens.textMuted
        }
    }
}
