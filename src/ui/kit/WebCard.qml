import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// A rounded panel with an optional title and subtitle over its content.
// `hasTitle`/`hasSubtitle` keep an empty heading's spacing, as an absent one
// has none; they follow whether a text was given.
Rectangle {
    id: root

    property string title
    property string subtitle
    property bool hasTitle: title !== ""
    property bool hasSubtitle: subtitle !== ""
    property real subtitleSize: 13
    default property alias content: body.data

    implicitWidth: column.implicitWidth + 40
    implicitHeight: column.implicitHeight + 40
    radius: Tokens.radiusCard
    color: Tokens.surface
    antialiasing: true

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 0

        Text {
            objectName: "cardTitle"
            visible: root.hasTitle
            Layout.fillWidth: true
            Layout.bottomMargin: root.hasSubtitle ? 4 : 16
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.font("Bricolage Grotesque", 18, Font.Medium)
            color: Tokens.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "cardSubtitle"
            visible: root.hasSubtitle
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            text: root.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.font("Geist", root.subtitleSize, Font.Normal)
            color: Tokens.textMuted
        }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 0
        }
    }

    InsetHairline {
        radius: root.radius
    }
}
