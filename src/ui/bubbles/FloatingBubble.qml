import QtQuick
import Plendix.Kit
import Plendix.Call
import Plendix.Bubbles

// One bubble of the floating row: a participant's face, or a screen share
// fitted on a dark backdrop that opens the share full size when clicked.
// A drag on any bubble moves the whole panel.
Item {
    id: root

    required property string tileId
    required property bool isShare
    required property bool isLocal
    required property var videoTrack
    required property bool showsVideo
    required property bool isMirrored
    required property url avatarUrl
    required property string shareId
    required property string accessibleLabel
    required property real hue
    required property string displayName
    required property bool isSpeaking
    required property bool isMuted
    required property bool isHandRaised
    required property bool isLocallyMuted
    required property bool isScreenSharing
    required property int connectionQuality
    required property string reaction
    required property string transientLabel

    property CallSession session
    property real size: 169
    property Component participantInteraction: null

    signal openShare(string shareId)
    signal needsFullSize()
    signal windowDragRequested()

    objectName: "bubble:" + tileId
    width: size
    height: size

    BubbleView {
        id: bubble
        anchors.fill: parent
        size: root.size
        hue: root.hue
        displayName: root.displayName
        isSpeaking: root.isSpeaking
        isMuted: root.isMuted
        isHighlighted: root.isLocal
        isHandRaised: root.isHandRaised
        isLocallyMuted: root.isLocallyMuted
        isScreenSharing: root.isScreenSharing
        isScreenTile: root.isShare
        connectionQuality: root.connectionQuality
        reaction: root.reaction
        transientLabel: root.transientLabel
        yieldsDragToWindow: true
        actionLabel: root.isShare ? root.accessibleLabel : ""
        onClicked: if (root.isShare) root.openShare(root.shareId)
        onWindowDragRequested: root.windowDragRequested()

        Rectangle {
            anchors.fill: parent
            visible: root.isShare
            color: GlassTokens.shareBackdrop
        }

        VideoTrackView {
            anchors.fill: parent
            visible: root.showsVideo
            track: root.showsVideo ? root.videoTrack : null
            fill: !root.isShare
            mirrored: root.isMirrored
        }

        BubbleFallback {
            anchors.fill: parent
            visible: !root.isShare && !root.showsVideo
            displayName: root.displayName
            hue: root.hue
            avatarURL: root.avatarUrl
        }
    }

    // The behaviour every participant bubble wears, over the bubble.
    Loader {
        anchors.fill: parent
        active: !root.isShare && root.participantInteraction !== null
        sourceComponent: root.participantInteraction
        onLoaded: {
            item.session = root.session;
            item.participantId = root.tileId;
            item.diameter = Qt.binding(() => root.size);
            item.bubble = bubble;
            item.needsFullSize.connect(root.needsFullSize);
        }
    }
}
