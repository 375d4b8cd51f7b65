import QtQuick
import Plendix.Kit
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
        onClicked: root.pills.pressMicrophone()

        DeviceQuickPicker {
            objectName: "microphonePicker"
            x: parent.width - width + 4
            y: -4
            label: Localization.text("devices.chooseMic")
            controlHovered: microphone.hovered
            onMenuRequested: anchor => root.pills.popUpMicrophoneMenu(microphone)
        }
    }

    GlassControlButton {
        id: camera
        objectName: "cameraButton"
        icon: root.pills.cameraIcon
        label: Localization.text(root.pills.cameraLabelKey)
        isDanger: root.pills.isCameraOff
        onClicked: root.pills.pressCamera()

        DeviceQuickPicker {
            objectName: "cameraPicker"
            x: parent.width - width + 4
            y: -4
            label: Localization.text("devices.chooseCam")
            controlHovered: camera.hovered
            onMenuRequested: anchor => root.pills.popUpCameraMenu(camera)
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

        GlassPill {
            objectName: "reactionPicker"
            visible: root.pills.isReacting
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 50
            padding: 6
            gap: 4

            Repeater {
                model: root.pills.reactions

                Item {
                    required property string modelData
                    width: 32
                    height: 32
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData
                    Accessible.onPressAction: root.pills.sendReaction(modelData)

                    Text {
                        anchors.centerIn: parent
                        text: parent.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.pills.sendReaction(parent.modelData)
                    }
                }
            }
        }
    }

    GlassControlButton {
        objectName: "fullSizeButton"
        icon: "maximize"
        label: Localization.text("floating.fullSizeView")
        onClicked: root.pills.pressFullSize()
    }
}
