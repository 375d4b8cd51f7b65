import QtQuick
import QtQuick.Controls.Basic
import Plendix.Kit

// The one tooltip of every view. Names in it are typed by other people, so its
// text is always plain: markup shows as typed and nothing it names is fetched.
// Dark, like everything else on screen. Declared inside the item it explains.
ToolTip {
    id: tip

    // Whether the pointer rests on what the tooltip explains.
    property bool shown: false

    visible: shown && text !== ""
    delay: 600
    padding: 0
    margins: 8

    contentItem: Text {
        objectName: "toolTipText"
        leftPadding: 8
        rightPadding: 8
        topPadding: 5
        bottomPadding: 5
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Tokens.font("Geist", 12, Font.Normal)
        color: Tokens.textPrimary
    }

    background: Rectangle {
        radius: 8
        color: Tokens.elevated
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)
        antialiasing: true
    }
}
