import QtQuick
import QtQuick.Controls.Basic
import Plendix.Kit
import Plendix.CallWindow

// What every participant bubble wears, laid over the bubble and filling it:
// a click, Return or Space runs the primary action; a right click, a Control
// click or Control-Return opens the menu; keyboard focus shows the kit's ring;
// assistive technologies see a button named by the action. While a bubble
// photo is under way the photo overlay lies on top and Escape dismisses it.
TileInteractionArea {
    id: root

    // The photo overlay, made while isShotActive holds.
    property Component shotOverlay
    property bool isShotActive: false

    signal shotDismissRequested()

    readonly property string actionLabel: actions ? actions.actionLabel : ""
    readonly property bool isPressed: actions ? actions.isPressed : false

    Keys.onEscapePressed: event => {
        event.accepted = root.isShotActive
        if (root.isShotActive)
            root.shotDismissRequested()
    }

    Accessible.role: Accessible.Button
    Accessible.name: actionLabel
    Accessible.checkable: true
    Accessible.checked: isPressed
    Accessible.focusable: true
    Accessible.onPressAction: root.runPrimaryAction()

    PlainToolTip {
        text: root.actionLabel
        shown: root.isHovered
    }

    Item {
        objectName: "tileCircle"
        anchors.centerIn: parent
        width: root.diameter
        height: root.diameter

        FocusRing {
            shown: root.activeFocus
            controlRadius: root.diameter / 2
            ringColor: Tokens.accent
        }

        Loader {
            objectName: "tileShotOverlay"
            anchors.fill: parent
            active: root.isShotActive && root.shotOverlay !== null
            sourceComponent: root.shotOverlay
        }
    }
}
