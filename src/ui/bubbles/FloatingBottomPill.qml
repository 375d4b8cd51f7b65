import QtQuick
import Plendix.Kit
import Plendix.CallWindow
import Plendix.Bubbles

// Microphone and camera with their device menus, hand, reactions and the
// switch to the full-size call window.
GlassPill {
    id: root

    required property FloatingPills pills

    padding: 6
    gap: 4

    GlassControlButton {
        id: microphone
        objectName: "microphoneButton"
        icon: root.pills.microphoneIcon
        label: Localization.text(root.pills.microphoneLabelKey)
        isDanger: root.pills.isMicrophoneOff
        isToolTipCovered: microphonePicker.isChevronHovered
        onClicked: root.pills.pressMicrophone()

        DeviceQuickPicker {
            id: microphonePicker
            objectName: "microphonePicker"
            anchors.fill: parent
            label: Localization.text("devices.chooseMic")
            onMenuRequested: root.pills.popUpMicrophoneMenu(microphone)
        }
    }

    GlassControlButton {
        id: camera
        objectName: "cameraButton"
        icon: root.pills.cameraIcon
        label: Localization.text(root.pills.cameraLabelKey)
        isDanger: root.pills.isCameraOff
        isToolTipCovered: cameraPicker.isChevronHovered
        onClicked: root.pills.pressCamera()

        DeviceQuickPicker {
            id: cameraPicker
            objectName: "cameraPicker"
            anchors.fill: parent
            label: Localization.text("devices.chooseCam")
            onMenuRequested: root.pills.popUpCameraMenu(camera)
        }
    }

    GlassControlButton {
        objectName: "handButton"
        icon: "hand"
        label: Localization.text("floating.raiseHand")
        isActive: root.pills.isHandRaised
        onClicked: root.pills.pressHand()
    }

    GlassControlButton {
        id: react
        objectName: "reactButton"
        icon: "react"
        label: Localization.text("floating.react")
        isActive: root.pills.isReacting
        isExpanded: root.pills.isReacting
        onClicked: root.pills.pressReact()

        ReactionPicker {
            objectName: "reactionPicker"
            visible: root.pills.isReacting
            x: (parent.width - width) / 2
            y: parent.height - height - 50
            z: 1
            onChosen: emoji => root.pills.sendReaction(emoji)
        }
    }

    GlassControlButton {
        objectName: "fullSizeButton"
        icon: "maximize"
        label: Localization.text("floating.fullSizeView")
        onClicked: root.pills.pressFullSize()
    }
}
