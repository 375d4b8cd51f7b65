import QtQuick
import Plendix.Kit

// What the stage shows, and the way back to the grid while a share is pinned.
Row {
    id: header

    property string headline
    property bool showsBackToGrid: false

    signal backToGrid()

    spacing: 8

    Rectangle {
        id: pill
        objectName: "headerPill"
        width: pillRow.implicitWidth + 24
        height: pillRow.implicitHeight + 12
        anchors.verticalCenter: parent.verticalCenter
        radius: height / 2
        color: Qt.rgba(Tokens.surface.r, Tokens.surface.g, Tokens.surface.b, 0.7)
        antialiasing: true
        Accessible.role: Accessible.StaticText
        Accessible.name: header.headline + ", " + Localization.text("room.stage.live")

        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 8

            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: "rectangle.on.rectangle"
                color: Tokens.accent
            }
            Text {
                objectName: "headline"
                anchors.verticalCenter: parent.verticalCenter
                text: header.headline
                textFormat: Text.PlainText
                font: Tokens.font("Geist", 14, Font.Normal)
                color: Tokens.textSecondary
            }
            WebBadge {
                anchors.verticalCenter: parent.verticalCenter
                text: Localization.text("room.stage.live")
                tone: "accent"
            }
        }
    }

    Rectangle {
        id: backButton
        objectName: "backToGrid"
        visible: header.showsBackToGrid
        width: backRow.implicitWidth + 24
        height: backRow.implicitHeight + 12
        anchors.verticalCenter: parent.verticalCenter
        radius: height / 2
        color: Qt.rgba(Tokens.surface.r, Tokens.surface.g, Tokens.surface.b, 0.7)
        antialiasing: true
        // Qt keeps the item holding the keyboard in the Tab chain.
        activeFocusOnTab: visible || activeFocus
        Accessible.role: Accessible.Button
        Accessible.name: Localization.text("room.stage.backToGrid")
        Accessible.onPressAction: header.backToGrid()
        Keys.onReturnPressed: header.backToGrid()
        Keys.onSpacePressed: header.backToGrid()

        Row {
            id: backRow
            anchors.centerIn: parent
            spacing: 6

            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: "square.grid.2x2"
                color: Tokens.textSecondary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Localization.text("room.stage.backToGrid")
                textFormat: Text.PlainText
                font: Tokens.font("Geist", 14, Font.Normal)
                color: Tokens.textSecondary
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: header.backToGrid()
        }

        FocusRing {
            shown: backButton.activeFocus
            controlRadius: backButton.radius
        }
    }
}
