import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.WorkspaceWindow

// One room of the overview: its badges, its name and who is inside. The card
// opens the room; the options button opens its menu.
Item {
    id: card

    property string name
    property bool isPinned: false
    property bool isInstant: false
    property bool isLocked: false
    // Knocking on this room: the card offers to stop waiting.
    property bool isKnocking: false
    property string lockText
    property var occupants: []
    property int overflowCount: 0
    property string accessibilityLabel
    // {kind, title, command}, rebuilt with the card's inputs.
    property var menu: []

    signal activated()
    signal stopWaiting()
    signal menuCommand(int command)

    readonly property bool hovered: hover.hovered

    HoverHandler { id: hover }

    Rectangle {
        id: face
        anchors.fill: parent
        radius: 18
        color: card.hovered ? Tokens.webRoomCardHover : Tokens.webRoomCard
        antialiasing: true
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: card.accessibilityLabel
        Accessible.onPressAction: card.activated()
        Keys.onSpacePressed: card.activated()
        Keys.onReturnPressed: card.activated()
        Behavior on color { ColorAnimation { duration: Tokens.durationFast; easing.type: Easing.OutQuad } }

        InsetHairline { hairlineOpacity: 0.06; radius: 18 }
        FocusRing {
            shown: face.activeFocus
            controlRadius: 18
        }
        MouseArea {
            anchors.fill: parent
            onClicked: card.activated()
        }

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 18
            anchors.bottomMargin: 18
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.rightMargin: 32
                spacing: 0
                Badge {
                    id: lockBadge
                    visible: card.isLocked
                    objectName: "lockBadge"
                    symbol: "lock.fill"
                    title: card.lockText
                    tint: Tokens.warning
                }
                Badge {
                    id: pinnedBadge
                    visible: card.isPinned
                    objectName: "pinnedBadge"
                    symbol: "pin.fill"
                    title: Localization.text("workspace.roomCard.pinned")
                    tint: Tokens.textMuted
                }
                Badge {
                    id: instantBadge
                    visible: card.isInstant
                    symbol: "timer"
                    title: Localization.text("workspace.roomCard.instant")
                    tint: Tokens.textMuted
                }
                Text {
                    id: nameText
                    objectName: "roomName"
                    // A name breaks only where a line may break: between
                    // words, and between characters in Chinese and Japanese.
                    // A word wider than the card keeps the name on one line,
                    // and the last line that fits above the people ends in an
                    // ellipsis.
                    readonly property bool hasOverlongWord: LineBreaks.unbreakableRuns(card.name).some(
                        word => nameMetrics.advanceWidth(word) > width)
                    readonly property real roomForName: content.height - badgeHeight(lockBadge)
                        - badgeHeight(pinnedBadge) - badgeHeight(instantBadge)
                        - (stopWaiting.visible ? stopWaiting.implicitHeight + stopWaiting.Layout.topMargin : 0)
                        - gapAbovePeople.Layout.minimumHeight - occupantRow.implicitHeight
                    function badgeHeight(badge: Item): real {
                        return badge.visible ? badge.implicitHeight + 6 : 0;
                    }
                    Layout.fillWidth: true
                    maximumLineCount: Math.max(1, Math.floor(roomForName / (nameMetrics.height * lineHeight)))
                    text: card.name
                    textFormat: Text.PlainText
                    font: {
                        const tracked = Tokens.font("Geist", 22, Font.DemiBold)
                        tracked.letterSpacing = -0.44
                        return tracked
                    }
                    lineHeight: 1.15
                    color: Tokens.webInkOnCard
                    wrapMode: hasOverlongWord ? Text.NoWrap : Text.WordWrap
                    elide: Text.ElideRight

                    FontMetrics {
                        id: nameMetrics
                        font: nameText.font
                    }
                }
            }
            WebButton {
                id: stopWaiting
                objectName: "stopWaitingButton"
                visible: card.isKnocking
                Layout.topMargin: 10
                title: Localization.text("workspace.roomCard.stopWaiting")
                variant: "secondary"
                size: "sm"
                onClicked: card.stopWaiting()
            }
            Item { id: gapAbovePeople; Layout.fillHeight: true; Layout.minimumHeight: 8 }
            RoomOccupantRow {
                id: occupantRow
                objectName: "occupants"
                occupants: card.occupants
                overflowCount: card.overflowCount
            }
        }
    }

    PlendixMenu {
        id: options
        objectName: "roomOptions"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        width: 24
        height: 24
        edge: "below"
        focusRingRadius: 6
        Accessible.name: Localization.text("workspace.roomCard.optionsAria")
        items: card.menu.map(entry => entry.kind === "separator" ? { kind: "separator" }
                                                                 : { kind: "item", title: entry.title,
                                                                     action: () => card.menuCommand(entry.command) })

        Rectangle {
            width: 24
            height: 24
            radius: 6
            color: card.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
            antialiasing: true
            SymbolIcon {
                anchors.centerIn: parent
                width: 16
                height: 16
                name: "ellipsis"
                color: card.hovered ? "white" : Tokens.webCreateCardTitle
            }
        }
    }

    component Badge: RowLayout {
        property string symbol
        property string title
        property color tint
        spacing: 4
        Layout.bottomMargin: 6
        Accessible.ignored: true
        SymbolIcon {
            implicitWidth: 11
            implicitHeight: 11
            name: parent.symbol
            color: parent.tint
        }
        Text {
            text: parent.title
            textFormat: Text.PlainText
            font: Tokens.font("Geist", 11, Font.Medium)
            color: parent.tint
        }
    }
}
