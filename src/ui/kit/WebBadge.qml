import QtQuick
import Plendix.Kit

// A small capsule label in one of five tones: "neutral", "accent",
// "success", "danger", "warning".
Rectangle {
    id: root

    property string text
    property string tone: "neutral"

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: WebStyle.badgeBackground(tone)
    antialiasing: true

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font: Tokens.font("Geist", 12, Font.Medium)
        color: WebStyle.badgeForeground(root.tone)
    }
}
