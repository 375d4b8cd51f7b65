import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// A wrapping line of small muted text under a control.
Text {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: Tokens.font("Geist", 12, Font.Normal)
    color: Tokens.textMuted
}
