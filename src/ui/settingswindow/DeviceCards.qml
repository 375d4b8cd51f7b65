pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.Call
import Plendix.SettingsWindow

// The audio card (microphone, speaker, the engine's device notice) over the
// video card (camera, mirror, push to talk). Every choice goes to the call
// engine, which saves it and applies it.
ColumnLayout {
    id: root

    required property CallSession session

    spacing: 16

    DeviceCardsModel {
        id: model
        objectName: "devicesModel"
        session: root.session
    }

    component DevicePicker: WebSelect {
        id: picker
        required property var chosen
        signal picked(var value)
        Layout.fillWidth: true
        selection: chosen
        onActivated: value => {
            picker.picked(value)
            // The field follows the saved choice, not the click.
            picker.selection = Qt.binding(() => picker.chosen)
        }
    }

    component Hint: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Tokens.font("Geist", 12, Font.Normal)
        color: Tokens.textMuted
    }

    component FlagSwitch: WebSwitch {
        id: flag
        required property bool flagValue
        signal flagChosen(bool isOn)
        Layout.fillWidth: true
        isOn: flagValue
        onToggled: on => {
            flag.flagChosen(on)
            flag.isOn = Qt.binding(() => flag.flagValue)
        }
    }

    WebCard {
        objectName: "audioCard"
        Layout.fillWidth: true
        title: Localization.text("settings.audio.title")

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 20

            DevicePicker {
                objectName: "microphonePicker"
                label: Localization.text("settings.audio.microphone")
                options: model.microphoneOptions
                chosen: model.microphoneSelection
                onPicked: value => model.choose("microphone", value)
            }

            DevicePicker {
                objectName: "speakerPicker"
                label: Localization.text("settings.audio.speaker")
                options: model.speakerOptions
                chosen: model.speakerSelection
                onPicked: value => model.choose("speaker", value)
            }

            Hint {
                objectName: "deviceNotice"
                visible: model.deviceNotice !== ""
                text: model.deviceNotice
                color: Tokens.warning
            }
        }
    }

    WebCard {
        objectName: "videoCard"
        Layout.fillWidth: true
        title: Localization.text("settings.video.title")

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 20

            DevicePicker {
                objectName: "cameraPicker"
                label: Localization.text("settings.video.camera")
                options: model.cameraOptions
                chosen: model.cameraSelection
                onPicked: value => model.choose("camera", value)
            }

            FlagSwitch {
                objectName: "mirrorSwitch"
                label: Localization.text("settings.video.mirror")
                flagValue: model.isMirrored
                onFlagChosen: on => model.isMirrored = on
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6

                FlagSwitch {
                    objectName: "pushToTalkSwitch"
                    label: "Hold Super+Shift+Space to talk"
                    flagValue: model.isPushToTalkEnabled
                    onFlagChosen: on => model.isPushToTalkEnabled = on
                }

                Hint {
                    text: Localization.text("macApp.pushToTalkHint")
                }
            }
        }
    }
}
