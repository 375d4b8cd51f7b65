import QtQuick
import Plendix.Kit

// A one-line capsule of the notices column, sized by its content: an optional
// pulsing dot and the text, on a filled, edged capsule with a soft shadow.
// Assistive technologies read it as one element that updates often.
Rectangle {
    id: root

    property string text
    // Transparent: no dot.
    property color dotColor: "transparent"
    // One way of the dot's fade between full and 0.35 opacity.
    property int pulseDuration: 800
    property color edgeColor
    property real edgeWidth: 1
    property real shadowOpacity: 0.35
    property real shadowBlur: 10
    property real shadowOffset: 6

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 12
    radius: height / 2
    border.color: edgeColor
    border.width: edgeWidth
    antialiasing: true

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    SoftShadow {
        radius: root.radius
        blur: root.shadowBlur
        offsetY: root.shadowOffset
        shadowOpacity: root.shadowOpacity
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8

        Rectangle {
            objectName: "noticeDot"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.dotColor.a > 0
            width: 8
            height: 8
            radius: 4
            color: root.dotColor
            Accessible.ignored: true

            SequentialAnimation on opacity {
                running: root.visible && root.dotColor.a > 0
                loops: Animation.Infinite
                NumberAnimation { from: 1; to: 0.35; duration: root.pulseDuration; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 0.35; to: 1; duration: root.pulseDuration; easing.type: Easing.InOutQuad }
            }
        }

        Text {
            objectName: "noticeText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            color: "white"
            font: Tokens.font("Geist", 12, Font.Medium)
            Accessible.ignored: true
        }
    }
}
