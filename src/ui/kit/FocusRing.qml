import QtQuick
import Plendix.Kit

// The keyboard focus ring: 2 px wide, its inner edge 2 px outside the control
// and its corners concentric with the control's. Always laid out, so showing
// it moves nothing; it shows only while the keyboard drives the interface.
Rectangle {
    property bool shown: false
    property real controlRadius: 0
    property color ringColor: Tokens.accent

    anchors.fill: parent
    anchors.margins: -4
    radius: controlRadius + 4
    color: "transparent"
    border.width: 2
    border.color: shown && FocusVisibility.keyboardDriven ? ringColor : "transparent"
    antialiasing: true
}
