import QtQuick
import Plendix.Kit
import Plendix.ShareStage

// One share on the stage: its picture over a tinted ground, its caption, and
// the look of its role ("grid", "spotlit" or "thumbnail").
TileButton {
    id: tile

    property string role: "grid"
    property QtObject track
    property string caption

    readonly property bool isGrid: role === "grid"
    readonly property bool isThumbnail: role === "thumbnail"
    readonly property real cornerRadius: isGrid ? 24 : 0

    isEnabled: role !== "spotlit"

    Rectangle {
        anchors.fill: parent
        color: Tokens.surface
        opacity: tile.isGrid ? 0.4 : 0.7
    }

    VideoTrackView {
        objectName: "shareVideo"
        anchors.fill: parent
        visible: tile.track !== null
        track: tile.track
        fill: tile.isThumbnail
    }

    // Grid tile: a capsule floating at the bottom left.
    Rectangle {
        objectName: "gridCaption"
        visible: tile.isGrid && tile.caption !== ""
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
        width: Math.min(gridCaptionText.implicitWidth + 16, tile.width - 16)
        height: gridCaptionText.implicitHeight + 4
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.6)
        antialiasing: true
        Accessible.ignored: true

        Text {
            id: gridCaptionText
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            verticalAlignment: Text.AlignVCenter
            text: tile.caption
            textFormat: Text.PlainText
            font: Tokens.font("Geist", 12, Font.Normal)
            color: "white"
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    // Thumbnail: a strip across the bottom edge.
    Rectangle {
        objectName: "thumbnailCaption"
        visible: tile.isThumbnail && tile.caption !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: thumbnailCaptionText.implicitHeight + 4
        color: Qt.rgba(0, 0, 0, 0.5)
        Accessible.ignored: true

        Text {
            id: thumbnailCaptionText
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            verticalAlignment: Text.AlignVCenter
            text: tile.caption
            textFormat: Text.PlainText
            font: Tokens.font("Geist", 10, Font.Normal)
            color: "white"
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    CornerMask {
        anchors.fill: parent
        radius: tile.cornerRadius
        color: "black"
    }

    Rectangle {
        objectName: "tileBorder"
        anchors.fill: parent
        color: "transparent"
        radius: tile.cornerRadius
        antialiasing: true
        border.width: tile.isThumbnail ? 2 : 1
        border.color: tile.isGrid ? Qt.rgba(1, 1, 1, 0.15) : tile.isThumbnail ? Qt.rgba(1, 1, 1, 0.6) : "transparent"
    }
}
