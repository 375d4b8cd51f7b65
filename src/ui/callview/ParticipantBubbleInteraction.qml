import QtQuick
import Plendix.Call
import Plendix.Bubbles
import Plendix.CallWindow
import Plendix.CallView

// The behaviour one participant's bubble wears: the click and the menu come
// from the roster entry through ParticipantBubbleActions, and the own bubble
// carries the photo overlay while a bubble photo is under way.
ParticipantTileInteraction {
    id: root

    property CallSession session
    property string participantId
    property bool isLocal: false

    // A removal is pending and wants the full-size call window.
    signal needsFullSize()

    actions: ParticipantBubbleActions {
        session: root.session
        participantId: root.participantId
        onNeedsFullSize: root.needsFullSize()
        onPhotoRequested: root.session.shotTaker.startWithCamera()
    }

    isShotActive: root.isLocal && root.session !== null && root.session.shotTaker.state.kind !== "idle"
    onShotDismissRequested: root.session.shotTaker.dismiss()

    // Over the circle, so that its buttons take the presses first.
    BubbleShotOverlay {
        id: overlay
        objectName: "shotOverlay"
        anchors.centerIn: parent
        visible: root.isShotActive
        diameter: root.diameter
        onAccept: root.session.shotTaker.accept()
        onDismiss: root.session.shotTaker.dismiss()
    }

    Binding {
        target: overlay
        property: "shot"
        value: root.session.shotTaker.state
        when: root.session !== null
    }
}
