import QtQuick
import Plendix.Call
import Plendix.Bubbles
import Plendix.CallWindow
import Plendix.CallView

// One participant's bubble in the call window: their face in a BubbleView,
// wearing the behaviour every bubble wears. The required properties are the
// roles of BubbleFieldModel's entries, so the same bubble serves the
// bubble field and the rail beside the share stage.
Item {
    id: root

    required property string identity
    required property string displayName
    required property real hue
    required property bool isLocal
    required property bool isSpeaking
    required property bool isMuted
    required property bool isHandRaised
    required property bool isLocallyMuted
    required property bool isScreenSharing
    required property int connectionQuality
    // Strings, or undefined while there is none.
    required property var reaction
    required property var transientLabel
    required property QtObject videoTrack
    required property bool isCameraEnabled
    required property bool isVideoHidden
    // The own camera while the user asked for a mirrored picture.
    required property bool isMirrored
    required property string avatarKey

    property CallSession session
    property real size: 90
    property bool yieldsDragToWindow: false

    signal needsFullSize()

    objectName: "bubble:" + identity
    width: size
    height: size

    BubbleView {
        id: bubble
        anchors.fill: parent
        size: root.size
        hue: root.hue
        isSpeaking: root.isSpeaking
        isMuted: root.isMuted
        displayName: root.displayName
        isHighlighted: root.isLocal
        isHandRaised: root.isHandRaised
        isLocallyMuted: root.isLocallyMuted
        isScreenSharing: root.isScreenSharing
        connectionQuality: root.connectionQuality
        reaction: root.reaction ?? ""
        transientLabel: root.transientLabel ?? ""
        // The interaction lies over the bubble and takes the pointer.
        isWearerHovered: interaction.isHovered
        // The interaction over the bubble takes the keys, the clicks and the
        // tooltip; the bubble itself only describes the person.
        activeFocusOnTab: false

        ParticipantFace {
            objectName: "face"
            anchors.fill: parent
            videoTrack: root.videoTrack
            isCameraEnabled: root.isCameraEnabled
            isVideoLocallyHidden: root.isVideoHidden
            isLocal: root.isLocal
            isMirrored: root.isMirrored
            displayName: root.displayName
            avatarKey: root.avatarKey
            hue: root.hue
            size: root.size
        }
    }

    ParticipantBubbleInteraction {
        id: interaction
        objectName: "interaction"
        anchors.fill: parent
        diameter: root.size
        yieldsDragToWindow: root.yieldsDragToWindow
        session: root.session
        participantId: root.identity
        isLocal: root.isLocal
        onNeedsFullSize: root.needsFullSize()
    }
}
