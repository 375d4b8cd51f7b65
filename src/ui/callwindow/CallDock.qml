pragma ComponentBehavior: Bound
import QtQuick
import Plendix.Kit
import Plendix.Call
import Plendix.CallWindow

// The call window's row of call controls. It shows the call engine and turns
// every press into an operation of the engine, of its share publisher or of
// the host, which fills in the actions below.
GlassPill {
    id: root

    property CallSession session
    // The host shows the chat panel now.
    property bool isChatOpen: false
    // Without a way to the floating panel its control is not shown.
    property bool canSwitchToFloating: false

    signal chatPanelToggled()
    signal switchToFloatingRequested()
    // tab: "devices" or "camera".
    signal settingsRequested(string tab)
    signal leaveRequested()

    property bool isReacting: false
    property bool isDrawingToolsOpen: false

    padding: 6
    gap: 4

    Accessible.role: Accessible.Grouping
    Accessible.name: Localization.text("room.controls.controlsAria")

    CallDockModel {
        id: dock
        session: root.session
        onSettingsRequested: tab => root.settingsRequested(tab)
    }

    GlassControlButton {
        id: microphoneControl
        objectName: "microphoneControl"
        icon: dock.microphone.icon
        label: dock.microphone.label
        isDanger: dock.microphone.isDanger
        isToolTipCovered: microphonePicker.isChevronHovered
        onClicked: dock.toggleMicrophone()

        DeviceQuickPicker {
            id: microphonePicker
            objectName: "microphonePicker"
            anchors.fill: parent
            label: Localization.text("devices.chooseMic")
            onMenuRequested: dock.popUpMicrophoneMenu(microphoneControl)
        }
    }

    GlassControlButton {
        id: cameraControl
        objectName: "cameraControl"
        icon: dock.camera.icon
        label: dock.camera.label
        isDanger: dock.camera.isDanger
        isToolTipCovered: cameraPicker.isChevronHovered
        onClicked: dock.toggleCamera()

        DeviceQuickPicker {
            id: cameraPicker
            objectName: "cameraPicker"
            anchors.fill: parent
            label: Localization.text("devices.chooseCam")
            onMenuRequested: dock.popUpCameraMenu(cameraControl)
        }
    }

    GlassControlButton {
        objectName: "shareControl"
        visible: !dock.hasLocalShares
        icon: dock.screenShare.icon
        label: dock.screenShare.label
        enabled: !dock.screenShare.isDisabled
        onClicked: dock.presentSharePicker()
    }

    Item {
        id: shareMenuControl
        objectName: "shareMenuControl"
        visible: dock.hasLocalShares
        implicitWidth: 40
        implicitHeight: 40
        // Qt keeps the item holding the keyboard in the Tab chain.
        activeFocusOnTab: visible || activeFocus

        Accessible.role: Accessible.ButtonMenu
        Accessible.name: dock.screenShare.label
        Accessible.onPressAction: dock.popUpShareMenu(shareMenuControl)
        Keys.onSpacePressed: dock.popUpShareMenu(shareMenuControl)
        Keys.onReturnPressed: dock.popUpShareMenu(shareMenuControl)

        GlassControlSurface {
            anchors.fill: parent
            icon: dock.screenShare.icon
            size: 40
            isActive: true
            badge: dock.screenShare.badge
        }

        FocusRing {
            shown: shareMenuControl.activeFocus
            controlRadius: 20
        }

        MouseArea {
            id: shareMenuPointer
            anchors.fill: parent
            hoverEnabled: true
            onClicked: dock.popUpShareMenu(shareMenuControl)
        }

        PlainToolTip {
            objectName: "shareMenuToolTip"
            text: dock.screenShare.label
            shown: shareMenuPointer.containsMouse
        }
    }

    GlassControlButton {
        id: drawControl
        objectName: "drawControl"
        visible: dock.showsDraw
        icon: dock.draw.icon
        label: dock.draw.label
        isActive: dock.draw.isActive
        isExpanded: root.isDrawingToolsOpen
        onClicked: root.isDrawingToolsOpen = dock.toggleDrawing()

        DrawingToolsPopover {
            id: drawingTools
            objectName: "drawingTools"
            visible: root.isDrawingToolsOpen && dock.isDrawingEnabled
            x: (parent.width - width) / 2
            y: parent.height - height - 50
            z: 1
            session: root.session
            onCloseRequested: {
                dock.stopDrawing()
                root.isDrawingToolsOpen = false
            }

            // Escape puts the tools away wherever the keyboard is in the
            // window; the user goes on drawing.
            Shortcut {
                sequence: "Escape"
                enabled: drawingTools.visible
                onActivated: root.isDrawingToolsOpen = false
            }
        }
    }

    GlassControlButton {
        objectName: "handControl"
        icon: dock.hand.icon
        label: dock.hand.label
        isActive: dock.hand.isActive
        onClicked: dock.toggleHand()
    }

    GlassControlButton {
        id: reactControl
        objectName: "reactControl"
        icon: "react"
        label: Localization.text("room.controls.react")
        isActive: root.isReacting
        isExpanded: root.isReacting
        onClicked: root.isReacting = !root.isReacting

        ReactionPicker {
            objectName: "emojiPicker"
            visible: root.isReacting
            x: (parent.width - width) / 2
            y: parent.height - height - 50
            z: 1
            onChosen: emoji => {
                root.isReacting = false
                dock.react(emoji)
            }
        }
    }

    GlassControlButton {
        objectName: "chatControl"
        icon: dock.chat.icon
        label: dock.chat.label
        isActive: root.isChatOpen
        badge: dock.chat.badge
        isExpanded: root.isChatOpen
        onClicked: root.chatPanelToggled()
    }

    GlassControlButton {
        objectName: "recordControl"
        visible: dock.showsRecord
        icon: dock.record.icon
        label: dock.record.label
        isActive: dock.record.isActive
        enabled: !dock.record.isDisabled
        onClicked: dock.toggleRecording()
    }

    GlassControlButton {
        objectName: "lockControl"
        visible: dock.showsLock
        icon: dock.lock.icon
        label: dock.lock.label
        isActive: dock.lock.isActive
        enabled: !dock.lock.isDisabled
        onClicked: dock.toggleLock()
    }

    GlassPillDivider {}

    GlassCountBadge {
        objectName: "peopleCount"
        icon: "people"
        count: dock.peopleCount
        label: dock.peopleLabel
    }

    GlassPill {
        objectName: "switchControl"
        visible: root.canSwitchToFloating
        padding: 2
        gap: 2

        GlassControlButton {
            icon: "floatingWindow"
            size: 36
            label: Localization.text("room.controls.switchToFloating")
            onClicked: root.switchToFloatingRequested()
        }
    }

    GlassControlButton {
        objectName: "leaveControl"
        icon: "leave"
        label: Localization.text("room.controls.leaveCall")
        isDanger: true
        onClicked: root.leaveRequested()
    }
}
