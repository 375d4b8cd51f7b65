pragma ComponentBehavior: Bound
import QtQuick
import Plendix.Kit

// A ring of ten dots that fill one after another and then empty the same
// way, as a wait of unknown length. Drawn with plain items, so a screen that
// shows only a wait loads no control style.
Item {
    id: spinner

    property bool running: true
    property color dotColor: Tokens.faint

    // The step of the cycle: the first ten fill dots, the next ten empty them.
    property int step
    readonly property int dotCount: 10
    readonly property real side: Math.min(width, height)
    readonly property real dotSize: Math.floor(side / 12) * 2

    implicitWidth: 36
    implicitHeight: 36
    Accessible.role: Accessible.Indicator

    Repeater {
        model: spinner.dotCount
        Rectangle {
            required property int index
            readonly property real angle: 2 * Math.PI * index / spinner.dotCount
            readonly property real ringRadius: (spinner.side - spinner.dotSize) / 2
            readonly property bool filled: spinner.step < spinner.dotCount ? index <= spinner.step
                                                                              : index > spinner.step - spinner.dotCount

            x: spinner.width / 2 + ringRadius * Math.sin(angle) - width / 2
            y: spinner.height / 2 - ringRadius * Math.cos(angle) - height / 2
            width: spinner.dotSize
            height: spinner.dotSize
            radius: width / 2
            color: filled ? spinner.dotColor : "transparent"
            border.width: 1
            border.color: spinner.dotColor
            antialiasing: true
        }
    }

    NumberAnimation on step {
        from: 0
        to: 2 * spinner.dotCount
        duration: 2000
        loops: Animation.Infinite
        running: spinner.running && spinner.visible
    }
}
