import QtQuick
import Plendix.Kit

// Any label that opens a native menu beside it when pressed or activated by
// keyboard. `items` are menu entries as PlendixMenuHost reads them. The menu
// belongs to this item: when the item goes away, its open menu closes and
// none of its actions runs.
Item {
    id: root

    property var items: []
    // "above" or "below" the label.
    property string edge: "below"
    property real focusRingRadius: 0
    default property alias label: labelArea.data

    function open() {
        if (enabled)
            host.popUp(items, root, edge)
    }

    implicitWidth: labelArea.childrenRect.width
    implicitHeight: labelArea.childrenRect.height
    activeFocusOnTab: enabled

    Accessible.role: Accessible.ButtonMenu
    Accessible.onPressAction: open()

    Keys.onSpacePressed: open()
    Keys.onReturnPressed: open()

    PlendixMenuHost {
        id: host
    }

    Item {
        id: labelArea
        anchors.fill: parent
    }

    FocusRing {
        shown: root.activeFocus
        controlRadius: root.focusRingRadius
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.enabled
        onClicked: root.open()
    }
}
