import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// A full-width link row of the sidebar: a title and a trailing symbol.
Item {
    id: row

    property string title
    property string systemImage

    readonly property color foreground: pointer.containsMouse ? Tokens.textSecondary : Tokens.textMuted

    signal activated()

    Layout.fillWidth: true
    implicitHeight: content.implicitHeight + 16
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: title
    Accessible.onPressAction: activated()
    Keys.onSpacePressed: activated()
    Keys.onReturnPressed: activated()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: pointer.containsMouse ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
        antialiasing: true
    }
    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8
        Text {
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            font: Tokens.font("Geist", 13, Font.Normal)
            color: row.foreground
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        SymbolIcon {
            implicitWidth: 14
            implicitHeight: 14
            name: row.systemImage
            color: row.foreground
            Accessible.ignored: true
        }
    }
    FocusRing {
        shown: row.activeFocus
        controlRadius: 12
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.activated()
    }
}
