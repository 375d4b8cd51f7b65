pragma ComponentBehavior: Bound
import QtQuick
import Plendix.Kit
import Plendix.Call
import Plendix.ShareStage

// The call window's content while the call has screen shares: every share as
// a tile (a grid, or the pinned share filling the stage with the others as
// thumbnails along its bottom), the drawing canvas over the pinned share,
// a header naming what is shown, and the participants along the right edge.
Item {
    id: stage

    property CallSession session
    // The rail's bubble of one participant (see ParticipantRail.bubble).
    property Component railBubble
    readonly property real railBubbleSize: rail.bubbleSize

    // True for a moment after the pin changes, so that the tiles move to
    // their new places instead of jumping, while resizing follows at once.
    property bool isMovingTiles: false

    clip: true

    readonly property ShareStageModel shares: ShareStageModel {
        session: stage.session
        stageSize: Qt.size(stage.width, stage.height)
    }

    Connections {
        target: stage.session
        function onPinnedShareIdChanged() {
            stage.isMovingTiles = true
            settleTiles.restart()
        }
    }

    Timer {
        id: settleTiles
        interval: Tokens.durationSlow + 60
        onTriggered: stage.isMovingTiles = false
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    Repeater {
        model: stage.shares.tiles
        delegate: Item {
            id: cell

            required property int index
            required property QtObject shareTrack
            required property string tileRole
            required property rect tileRect
            required property bool hasRect
            required property bool isInFront
            required property string tileCaption
            required property string buttonLabel
            required property bool isButton

            visible: hasRect
            x: tileRect.x
            y: tileRect.y
            width: tileRect.width
            height: tileRect.height
            z: isInFront ? 20 : 0

            Behavior on x { enabled: stage.isMovingTiles; NumberAnimation { duration: Tokens.durationSlow; easing.type: Easing.OutCubic } }
            Behavior on y { enabled: stage.isMovingTiles; NumberAnimation { duration: Tokens.durationSlow; easing.type: Easing.OutCubic } }
            Behavior on width { enabled: stage.isMovingTiles; NumberAnimation { duration: Tokens.durationSlow; easing.type: Easing.OutCubic } }
            Behavior on height { enabled: stage.isMovingTiles; NumberAnimation { duration: Tokens.durationSlow; easing.type: Easing.OutCubic } }

            ShareTile {
                objectName: "shareTile" + cell.index
                anchors.fill: parent
                role: cell.tileRole
                track: cell.shareTrack
                caption: cell.tileCaption
                label: cell.buttonLabel
                isEnabled: cell.isButton
                onActivated: stage.shares.activate(cell.index)
            }
        }
    }

    DrawingCanvas {
        objectName: "drawingCanvas"
        visible: stage.shares.hasCanvas
        x: stage.shares.canvasRect.x
        y: stage.shares.canvasRect.y
        width: stage.shares.canvasRect.width
        height: stage.shares.canvasRect.height
        z: 10
        session: stage.shares.hasCanvas ? stage.session : null
        shareId: stage.shares.canvasShareId
        shareSize: stage.shares.canvasShareSize
        Accessible.ignored: true
    }

    StageHeader {
        objectName: "stageHeader"
        x: 16
        y: 16
        z: 30
        headline: stage.shares.headline
        showsBackToGrid: stage.shares.showsBackToGrid
        onBackToGrid: stage.shares.backToGrid()
    }

    ParticipantRail {
        id: rail
        objectName: "participantRail"
        x: stage.shares.railRect.x
        y: stage.shares.railRect.y
        width: stage.shares.railRect.width
        height: stage.shares.railRect.height
        z: 20
        session: stage.session
        bubble: stage.railBubble
    }
}
