import QtQuick

// A thin upright rule between groups of a glass pill.
Item {
    implicitWidth: 9
    implicitHeight: 24
    Accessible.ignored: true

    Rectangle {
        anchors.centerIn: parent
        width: 1
        height: 24
        color: Qt.rgba(1, 1, 1, 0.1)
    }
}
