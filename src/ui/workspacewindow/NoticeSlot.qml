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

    // How far the notice is in, from 0 (gone) to 1 (in place). Its place, its
    // offset and its fade all follow this one value, so the notice is never
    // at rest while its place is still opening: a notice whose text arrives
    // as it enters grows its place at once instead of in a second motion.
    property real openness: shown ? 1 : 0

    Layout.fillWidth: true
    implicitHeight: holder.height * openness
    visible: openness > 0
    opacity: openness

    Behavior on openness {
        NumberAnimation {
            objectName: "noticeOpening"
            duration: Tokens.durationFast
            easing.type: Easing.OutQuad
        }
    }

    // The layout sizes the place only when it next polishes; the window onto
    // the notice follows the opening itself, so a click lands on what is
    // drawn rather than on a place the layout has not widened yet.
    Item {
        objectName: "noticeWindow"
        width: slot.width
        height: slot.implicitHeight
        clip: true

        Item {
            id: holder
            objectName: "noticeHolder"
            width: slot.width
            height: childrenRect.height
            y: (slot.openness - 1) * height
        }
    }
}
