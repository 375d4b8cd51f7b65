import QtQuick
import Plendix.Kit
import Plendix.CallWindow

// Tells everyone in the call that the room is being recorded, and by whom
// when that is known.
NoticeCapsule {
    // Empty when nobody is named.
    property string startedByName

    text: ViewLocalization.revision >= 0 ? CallNotices.recordingLabel(startedByName) : ""
    dotColor: "white"
    pulseDuration: 800
    color: Qt.rgba(CallNotices.recordingFill.r, CallNotices.recordingFill.g, CallNotices.recordingFill.b, 0.92)
    edgeColor: Qt.rgba(1, 1, 1, 0.15)
    edgeWidth: 0.5
}
