pragma ComponentBehavior: Bound
import QtQuick
import Plendix.Kit
import Plendix.Call
import Plendix.CallWindow
import Plendix.Bubbles

// One bubble of the floating row: a participant wearing the interaction every
// participant bubble wears, or a screen share fitted on a dark backdrop that
// opens full size when clicked. A drag on any bubble moves the whole panel.
Item {
    id: root

    required property string tileId
    required property bool isShare
    required property bool isLocal
    required property var videoTrack
    required property bool isCameraEnabled
    required property bool isVideoLocallyHidden
    required property bool isMirrored
    required property string avatarKey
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
    property real statusRowDrop: 0

    signal openShare(string shareId)
    // A removal waits for its confirmation in the call window.
    signal needsFullSize()

    objectName: "bubble:" + tileId
    width: size
    height: size

    // The panel's shadow: the panel itself is clear, so each bubble casts it,
    // lifting the row off whatever window lies below.
    SoftShadow {
        objectName: "panelShadow"
        radius: root.size / 2
        blur: 18
        offsetY: 8
        shadowOpacity: 0.35
    }

    BubbleView {
        id: bubble
        anchors.fill: parent
        // The interaction laid over it is the bubble's one stop for Tab.
        activeFocusOnTab: false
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
        statusRowDrop: root.statusRowDrop
        actionLabel: interaction.actionLabel
        isPressed: interaction.isPressed
        isWearerHovered: interaction.isHovered

        Rectangle {
            objectName: "shareBackdrop"
            anchors.fill: parent
            visible: root.isShare
            radius: width / 2
            color: Tokens.bg
        }

        CirclePicture {
            objectName: "shareVideo"
            anchors.fill: parent
            visible: root.isShare
            track: root.isShare ? root.videoTrack : null
            fill: false
        }

        ParticipantFace {
            anchors.fill: parent
            visible: !root.isShare
            videoTrack: root.isShare ? null : root.videoTrack
            isCameraEnabled: root.isCameraEnabled
            isVideoLocallyHidden: root.isVideoLocallyHidden
            isLocal: root.isLocal
            isMirrored: root.isMirrored
            displayName: root.displayName
            avatarKey: root.avatarKey
            hue: root.hue
        }
    }

    ParticipantBubbleActions {
        id: participantActions
        session: root.isShare ? null : root.session
        participantId: root.isShare ? "" : root.tileId
        onNeedsFullSize: root.needsFullSize()
        onPhotoRequested: root.session.shotTaker.startWithCamera()
    }

    FloatingShareActions {
        id: shareActions
        label: root.isShare ? root.accessibleLabel : ""
        onOpenRequested: root.openShare(root.shareId)
    }

    ParticipantTileInteraction {
        id: interaction
        objectName: "interaction"
        anchors.fill: parent
        diameter: root.size
        yieldsDragToWindow: true
        actions: root.isShare ? shareActions : participantActions
        isShotActive: root.isLocal && root.session !== null && root.session.shotTaker.state.kind !== "idle"
        onShotDismissRequested: root.session.shotTaker.dismiss()
        shotOverlay: Component {
            BubbleShotOverlay {
                shot: root.session.shotTaker.state
                diameter: root.size
                onAccept: root.session.shotTaker.accept()
                onDismiss: root.session.shotTaker.dismiss()
            }
        }
    }
}
