import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Plendix.Kit

// The command row under the workspaces that creates one.
Item {
    id: row

    property string title

    signal activated()

    readonly property color tint: pointer.containsMouse ? Tokens.textSecondary : Tokens.textMuted

    implicitHeight: 36
    Layout.fillWidth: true
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: activated()
    Keys.onSpacePressed: activated()
    Keys.onReturnPressed: activated()

    Rectangle {
        id: background
        y: 2
        width: parent.width
        height: 34
        radius: 12
        color: pointer.containsMouse ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
        antialiasing: true

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 10
            Shape {
                implicitWidth: 20
                implicitHeight: 20
                Accessible.ignored: true
                // A dashed outline, inside the 20 px square, corners of radius 6.
                ShapePath {
                    strokeColor: Qt.rgba(1, 1, 1, 0.16)
                    strokeWidth: 1
                    fillColor: "transparent"
                    strokeStyle: ShapePath.DashLine
                    dashPattern: [3, 2]
                    startX: 6.5
                    startY: 0.5
                    PathLine { x: 13.5; y: 0.5 }
                    PathArc { x: 19.5; y: 6.5; radiusX: 6; radiusY: 6 }
                    PathLine { x: 19.5; y: 13.5 }
                    PathArc { x: 13.5; y: 19.5; radiusX: 6; radiusY: 6 }
                    PathLine { x: 6.5; y: 19.5 }
                    PathArc { x: 0.5; y: 13.5; radiusX: 6; radiusY: 6 }
                    PathLine { x: 0.5; y: 6.5 }
                    PathArc { x: 6.5; y: 0.5; radiusX: 6; radiusY: 6 }
                }
                SymbolIcon {
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    name: "plus"
                    color: row.tint
                }
            }
            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font: Tokens.font("Geist", 13.5, Font.Normal)
                color: row.tint
                elide: Text.ElideRight
            }
        }
        FocusRing {
            shown: row.activeFocus
            controlRadius: 12
        }
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.activated()
    }
}
