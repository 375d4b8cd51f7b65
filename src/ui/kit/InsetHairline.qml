import QtQuick

// The edge highlight of cards and panels: a 0.5 px white line inside the
// outline of its parent, adding no space around it.
Rectangle {
    property real hairlineOpacity: 0.05

    anchors.fill: parent
    color: "transparent"
    border.width: 0.5
    border.color: Qt.rgba(1, 1, 1, hairlineOpacity)
    antialiasing: true
}
