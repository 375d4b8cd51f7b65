import QtQuick
import QtQuick.Controls
import Plendix.Kit

// One round button of the photo review: a white symbol on a coloured disc.
Rectangle {
    id: button

    property string symbol
    property string label
    property real symbolSize

    signal activated

    radius: width / 2
    antialiasing: true
    activeFocusOnTab: enabled
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) button.activated()
    Keys.onSpacePressed: button.activated()
    Keys.onReturnPressed: button.activated()

    SymbolIcon {
        anchors.centerIn: parent
        width: button.symbolSize
        height: button.symbolSize
        name: button.symbol
        color: "white"
    }

    FocusRing {
        shown: button.activeFocus
        controlRadius: button.radius
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
        PlainToolTip {
            text: button.label
            shown: pointer.containsMouse
        }
    }
}
