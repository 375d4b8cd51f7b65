import QtQuick
import Plendix.Kit

// A one-line hint laid over an empty input at its leading edge. It takes no
// clicks, so they reach the input beneath, and assistive technology skips it.
Text {
    property bool shown: true

    visible: shown && text !== ""
    textFormat: Text.PlainText
    font: Tokens.font("Geist", 14, Font.Normal)
    color: Tokens.textSecondary
    elide: Text.ElideRight
    maximumLineCount: 1
    Accessible.ignored: true
}
