import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.Call
import Plendix.CallWindow

// Lies over the whole call and asks, while the call engine holds a pending
// removal, whether that participant should really leave the room. Each
// confirmation shown starts afresh.
Item {
    id: root

    property CallSession session

    readonly property ParticipantRemoval removal: ParticipantRemoval {
        session: root.session
    }
    readonly property bool isShown: removal.isShown

    Loader {
        anchors.fill: parent
        active: root.removal.isShown
        Component.onCompleted: setSource(Qt.resolvedUrl("RemoveParticipantDialog.qml"), {removal: root.removal})
    }
}
