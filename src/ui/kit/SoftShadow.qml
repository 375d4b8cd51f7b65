pragma ComponentBehavior: Bound
import QtQuick

// A shadow without shader effects: rounded layers of its colour, each larger and
// fainter, behind the parent's outline. Radius and offset as the design asks.
Item {
    id: shadow

    property real radius: 0
    property real blur: 16
    property real offsetY: 0
    property real shadowOpacity: 0.4
    property color shadowColor: "black"

    anchors.fill: parent
    anchors.topMargin: offsetY
    anchors.bottomMargin: -offsetY
    z: -1

    // One layer every two points of blur, so that a wide shadow fades
    // instead of showing steps over bright content.
    readonly property int layers: Math.max(4, Math.round(blur / 2))

    Repeater {
        model: shadow.layers

        Rectangle {
            required property int index
            readonly property real spread: (index + 1) * shadow.blur / shadow.layers

            x: -spread
            y: -spread
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: shadow.radius + spread
            color: Qt.rgba(shadow.shadowColor.r, shadow.shadowColor.g, shadow.shadowColor.b, shadow.shadowOpacity / shadow.layers)
            antialiasing: true
        }
    }
}
