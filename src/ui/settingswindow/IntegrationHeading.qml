import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// An integration card's title with a success badge right after it.
RowLayout {
    id: root

    property string title
    property string badge

    spacing: 12
    Layout.bottomMargin: 16

    Text {
        text: root.title
        textFormat: Text.PlainText
        font: Tokens.font("Bricolage Grotesque", 18, Font.Medium)
        color: Tokens.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    WebBadge {
        objectName: "integrationBadge"
        visible: root.badge !== ""
        text: root.badge
        tone: "success"
    }
}
