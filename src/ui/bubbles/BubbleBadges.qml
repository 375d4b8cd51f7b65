pragma ComponentBehavior: Bound
import QtQuick
import Plendix.Kit
import Plendix.Bubbles

// The chips of one bubble, placed in its size × size square: the share
// corner of a screen tile, the microphone and muted-for-you chips on the lower
// rim, the status row top left, the raised hand top right and the reaction
// over the face. A chip whose condition is false is hidden, so it is never
// drawn.
Item {
    id: badges

    property real size
    property real hue
    property bool isScreenTile: false
    property bool isMuted: false
    property bool isLocallyMuted: false
    property bool isHandRaised: false
    property bool isScreenSharing: false
    // As CallConnectionQuality counts: poor is 3, lost 4.
    property int connectionQuality: 0
    property string reaction
    // How far the status row stands lower than the top left corner.
    property real statusRowDrop: 0

    readonly property bool isPerson: !isScreenTile
    readonly property real rimChip: BubbleStyle.rimChipDiameter(size)
    readonly property real rimInset: BubbleStyle.rimChipInset(size)
    readonly property real statusIcon: BubbleStyle.statusIconSize(size)

    Accessible.ignored: true

    BubbleChip {
        objectName: "screenTileChip"
        visible: badges.isScreenTile
        x: badges.size - diameter
        y: badges.size - diameter
        icon: "tileShareChip"
        diameter: BubbleStyle.screenChipDiameter(badges.size)
        background: BubbleStyle.shareChip(badges.hue)
    }

    BubbleChip {
        objectName: "microphoneChip"
        visible: badges.isPerson && badges.isMuted
        x: badges.size - badges.rimInset - diameter / 2
        y: badges.size - badges.rimInset - diameter / 2
        icon: "tileMicOff"
        diameter: badges.rimChip
        background: BubbleStyle.microphoneChip()
    }

    BubbleChip {
        objectName: "mutedForYouChip"
        visible: badges.isPerson && badges.isLocallyMuted
        x: badges.rimInset - diameter / 2
        y: badges.size - badges.rimInset - diameter / 2
        icon: "tileMutedForYou"
        diameter: badges.rimChip
        background: BubbleStyle.mutedForYouChip()
    }

    Row {
        objectName: "statusRow"
        x: -2
        y: -2 + badges.statusRowDrop
        Behavior on y { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        spacing: 4

        BubbleStatusChip {
            objectName: "sharingChip"
            visible: badges.isScreenSharing
            anchors.verticalCenter: parent.verticalCenter
            icon: "tileShareChip"
            iconSize: badges.statusIcon
            background: BubbleStyle.shareChip(badges.hue)
        }

        BubbleStatusChip {
            readonly property bool isLost: badges.connectionQuality === 4

            objectName: "connectionChip"
            visible: isLost || badges.connectionQuality === 3
            anchors.verticalCenter: parent.verticalCenter
            icon: isLost ? "connectionLost" : "connectionPoor"
            iconSize: badges.statusIcon
            background: isLost ? BubbleStyle.connectionLostChip() : BubbleStyle.connectionPoorChip()
            foreground: isLost ? "white" : BubbleStyle.connectionPoorInk()
        }
    }

    Rectangle {
        objectName: "handChip"
        visible: badges.isPerson && badges.isHandRaised
        x: badges.size - width + 2
        y: -2
        width: hand.implicitWidth + 14
        height: hand.implicitHeight + 6
        radius: height / 2
        color: BubbleStyle.handCapsule()
        antialiasing: true

        SoftShadow {
            radius: parent.radius
            blur: 4
            offsetY: 2
        }

        Text {
            id: hand
            anchors.centerIn: parent
            text: "\u270B"
            textFormat: Text.PlainText
            font.pixelSize: BubbleStyle.handFontSize(badges.size)
        }
    }

    RaisedText {
        id: reactionText
        objectName: "reaction"
        // Kept while the reaction fades out.
        property string shownReaction
        readonly property bool isShowing: badges.isPerson && badges.reaction !== ""

        anchors.centerIn: parent
        visible: opacity > 0
        opacity: isShowing ? 1 : 0
        scale: isShowing ? 1 : 0.4
        text: shownReaction
        textFormat: Text.PlainText
        font: Tokens.font("Geist", Math.max(1, BubbleStyle.reactionFontSize(badges.size)), Font.Normal)

        Connections {
            target: badges
            function onReactionChanged() {
                if (badges.reaction !== "") {
                    reactionText.shownReaction = badges.reaction;
                }
            }
        }

        Component.onCompleted: shownReaction = badges.reaction

        Behavior on opacity {
            NumberAnimation {
                duration: 200
                easing.type: Easing.OutCubic
            }
        }
        Behavior on scale {
            NumberAnimation {
                duration: 200
                easing.type: Easing.OutCubic
            }
        }
    }
}
