import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// One place in the notices column. Its notice enters by moving in from the top
// edge while it fades in, and leaves the same way back; the place opens and
// closes with it, so what lies below moves along under the same fast ease-out.
Item {
    id: slot

    property bool shown: false
    default property alias notice: holder.data

    Layout.fillWidth: true
    implicitHeight: shown ? holder.height : 0
    visible: shown || implicitHeight > 0
    opacity: shown ? 1 : 0
    clip: true

    Behavior on implicitHeight {
        NumberAnimation {
            objectName: "noticeOpening"
            duration: Tokens.durationFast
            easing.type: Easing.OutQuad
        }
    }
    Behavior on opacity {
        NumberAnimation {
            objectName: "noticeFade"
            duration: Tokens.durationFast
            easing.type: Easing.OutQuad
        }
    }

    Item {
        id: holder
        objectName: "noticeHolder"
        width: slot.width
        height: childrenRect.height
        y: slot.shown ? 0 : -height

        Behavior on y {
            NumberAnimation {
                objectName: "noticeMove"
                duration: Tokens.durationFast
                easing.type: Easing.OutQuad
            }
        }
    }
}
