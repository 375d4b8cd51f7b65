import QtQuick
import Plendix.Kit

// The rounded square that stands for a workspace: its name's first letter.
Rectangle {
    id: mark

    property string name
    property real diameter: 20
    property real fontSize: 10
    property color foreground: Tokens.textSecondary

    width: diameter
    height: diameter
    radius: diameter >= 26 ? 8 : 6
    antialiasing: true
    Accessible.ignored: true

    Text {
        anchors.centerIn: parent
        text: WebStyle.monogram(mark.name, 1)
        textFormat: Text.PlainText
        font: Tokens.font("Geist", mark.fontSize, Font.DemiBold)
        color: mark.foreground
    }
}
