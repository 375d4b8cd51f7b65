import QtQuick
import Plendix.Bubbles

// The face a participant's bubble shows: their live camera, filling the
// circle, while they send it and this user has not hidden it; otherwise the
// fallback face. Only the local user's own picture is ever mirrored, and only
// when they asked for it.
Item {
    id: face

    // The participant's camera as the roster models hand it out: a
    // MediaVideoTrack or null.
    property QtObject videoTrack
    property bool isCameraEnabled: false
    property bool isVideoLocallyHidden: false
    property bool isLocal: false
    // The saved mirror setting of the local camera.
    property bool isMirrored: false
    property string displayName
    property string avatarKey
    property real hue
    property real size: width

    readonly property bool showsVideo: videoTrack !== null && isCameraEnabled && !isVideoLocallyHidden

    BubbleFallback {
        objectName: "faceFallback"
        anchors.fill: parent
        // Also under the video until its first frame arrives.
        visible: !face.showsVideo || !video.hasPicture
        displayName: face.displayName
        avatarURL: BubbleStyle.avatarAddress(face.avatarKey)
        hue: face.hue
        size: face.size
    }

    CirclePicture {
        id: video
        objectName: "faceVideo"
        anchors.fill: parent
        visible: face.showsVideo
        track: face.showsVideo ? face.videoTrack : null
        mirrored: face.isLocal && face.isMirrored
    }
}
