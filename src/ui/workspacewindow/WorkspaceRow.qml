import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// One workspace in the sidebar; the current one is lit and checked.
Item {
    id: row

    property string name
    property bool isCurrent: false

    signal activated()

    implicitHeight: 34
    Layout.fillWidth: true
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.selected: isCurrent
    Accessible.onPressAction: activated()
    Keys.onSpacePressed: activated()
    Keys.onReturnPressed: activated()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: row.isCurrent ? Qt.rgba(1, 1, 1, 0.06) : pointer.containsMouse ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
        antialiasing: true
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10
        WorkspaceMark {
            name: row.name
            diameter: 20
            fontSize: 10
            color: row.isCurrent ? "#2B3040" : Tokens.elevated
            foreground: row.isCurrent ? "white" : Tokens.textSecondary
        }
        Text {
            Layout.fillWidth: true
            text: row.name
            textFormat: Text.PlainText
            font: Tokens.font("Geist", 13.5, Font.Normal)
            color: row.isCurrent ? "white" : Tokens.textSecondary
            elide: Text.ElideRight
        }
        SymbolIcon {
            visible: row.isCurrent
            implicitWidth: 14
            implicitHeight: 14
            name: "checkmark"
            color: Tokens.accent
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
        onClicked: row.activated()
    }
}
