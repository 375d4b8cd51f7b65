import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// One place in the notices column. Its notice enters by moving in from the top
// edge while it fades in, and leaves the same way back, under the screen's
// fast ease-out; the column closes the gap once it has gone.
Item {
    id: slot

    property bool shown: false
    default property alias notice: holder.data

    Layout.fillWidth: true
    implicitHeight: holder.childrenRect.height
    visible: shown || opacity > 0
    opacity: shown ? 1 : 0
    clip: false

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
