import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// The last cell of the rooms overview: starts creating a room.
Rectangle {
    id: card

    signal activated()

    readonly property bool hovered: hover.hovered
    readonly property string title: Localization.text("workspace.overview.createNewRoom")

    radius: 18
    color: hovered ? Tokens.webCreateCardHover : Tokens.webCreateCard
    antialiasing: true
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title.replace(/\n/g, " ")
    Accessible.onPressAction: activated()
    Keys.onSpacePressed: activated()
    Keys.onReturnPressed: activated()
    Behavior on color { ColorAnimation { duration: Tokens.durationFast; easing.type: Easing.OutQuad } }

    HoverHandler { id: hover }
    InsetHairline { hairlineOpacity: card.hovered ? 0.08 : 0.04; radius: 18 }
    FocusRing {
        shown: card.activeFocus
        controlRadius: 18
    }
    MouseArea {
        anchors.fill: parent
        onClicked: card.activated()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 18
        anchors.bottomMargin: 18
        spacing: 0
        Text {
            Layout.fillWidth: true
            text: card.title
            textFormat: Text.PlainText
            font: {
                const tracked = Tokens.font("Geist", 22, Font.DemiBold)
                tracked.letterSpacing = -0.44
                return tracked
            }
            lineHeight: 1.15
            color: card.hovered ? Tokens.webCreateCardTitleHover : Tokens.webCreateCardTitle
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 8 }
        Rectangle {
            implicitWidth: 36
            implicitHeight: 36
            radius: 18
            color: card.hovered ? Tokens.webCreateCardPlusHover : Tokens.webCreateCardPlus
            scale: card.hovered ? 1.06 : 1
            antialiasing: true
            Accessible.ignored: true
            Behavior on scale { NumberAnimation { duration: Tokens.durationFast; easing.type: Easing.OutQuad } }
            InsetHairline { hairlineOpacity: 0.1; radius: 18 }
            SymbolIcon {
                anchors.centerIn: parent
                width: 18
                height: 18
                name: "plus"
                color: "white"
            }
        }
    }
}
