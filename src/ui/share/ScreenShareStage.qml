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

    // True for a moment after the pin changes, so that the tiles move to
    // their new places instead of jumping, while resizing follows at once.
    property bool isMovingTiles: false

    clip: true

    ShareStageModel {
        id: shares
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
        model: shares
        delegate: ShareTile {
            required property int index
            required property QtObject shareTrack
            required property string tileRole
            required property rect tileRect
            required property bool hasRect
            required property bool isInFront
            required property string tileCaption
            required property string buttonLabel
            required property bool isButton

            objectName: "shareTile" + index
            visible: hasRect
            x: tileRect.x
            y: tileRect.y
            width: tileRect.width
            height: tileRect.height
            z: isInFront ? 20 : 0
            role: tileRole
            track: shareTrack
            caption: tileCaption
            label: buttonLabel
            isEnabled: isButton
            onActivated: shares.activate(index)

            Behavior on x { enabled: stage.isMovingTiles; NumberAnimation { duration: Tokens.durationSlow; easing.type: Easing.OutCubic } }
            Behavior on y { enabled: stage.isMovingTiles; NumberAnimation { duration: Tokens.durationSlow; easing.type: Easing.OutCubic } }
            Behavior on width { enabled: stage.isMovingTiles; NumberAnimation { duration: Tokens.durationSlow; easing.type: Easing.OutCubic } }
            Behavior on height { enabled: stage.isMovingTiles; NumberAnimation { duration: Tokens.durationSlow; easing.type: Easing.OutCubic } }
        }
    }

    DrawingCanvas {
        objectName: "drawingCanvas"
        visible: shares.hasCanvas
        x: shares.canvasRect.x
        y: shares.canvasRect.y
        width: shares.canvasRect.width
        height: shares.canvasRect.height
        z: 10
        session: shares.hasCanvas ? stage.session : null
        shareId: shares.canvasShareId
        shareSize: shares.canvasShareSize
        Accessible.ignored: true
    }

    StageHeader {
        objectName: "stageHeader"
        x: 16
        y: 16
        z: 30
        headline: shares.headline
        showsBackToGrid: shares.showsBackToGrid
        onBackToGrid: shares.backToGrid()
    }

    ParticipantRail {
        objectName: "participantRail"
        x: shares.railRect.x
        y: shares.railRect.y
        width: shares.railRect.width
        height: shares.railRect.height
        z: 20
        session: stage.session
        bubble: stage.railBubble
    }
}
