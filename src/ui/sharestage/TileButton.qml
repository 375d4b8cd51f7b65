import QtQuick
import Plendix.Kit

// A share tile that acts as a button: a click anywhere on it or Return while
// it has focus runs activated(), only while enabled. A disabled tile takes
// no focus, lets Return travel on and offers no button to accessibility.
Item {
    id: root

    property bool isEnabled: true
    property string label

    signal activated()

    // Qt keeps the item holding the keyboard in the Tab chain.
    activeFocusOnTab: isEnabled || activeFocus
    onIsEnabledChanged: if (!isEnabled && activeFocus) focus = false

    Accessible.role: isEnabled ? Accessible.Button : Accessible.NoRole
    Accessible.name: isEnabled ? label : ""
    Accessible.focusable: isEnabled
    Accessible.onPressAction: if (root.isEnabled) root.activated()

    Keys.onReturnPressed: (event) => {
        event.accepted = root.isEnabled
        if (root.isEnabled)
            root.activated()
    }

    MouseArea {
        objectName: "tileButtonArea"
        anchors.fill: parent
        z: 50
        enabled: root.isEnabled
        onClicked: root.activated()
    }

    FocusRing {
        z: 60
        shown: root.activeFocus && root.isEnabled
        controlRadius: 24
        ringColor: Tokens.accent
    }
}
