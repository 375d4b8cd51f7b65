import QtQuick
import QtQuick.Dialogs
import QtQuick.Layouts
import Plendix.Kit
import Plendix.Call
import Plendix.Workspace
import Plendix.SettingsWindow

// The camera effects card (face framing, background, picture tiles) over the
// filter card. Every change reaches the call engine at once and is then
// saved with the account's preferences.
ColumnLayout {
    id: root

    required property PreferencesStore preferences
    required property CallSession session

    spacing: 16

    CameraCardsModel {
        id: model
        objectName: "cameraModel"
        preferences: root.preferences
        session: root.session
    }

    FileDialog {
        id: backgroundDialog
        title: "Use as background"
        acceptLabel: "Use as background"
        fileMode: FileDialog.OpenFile
        nameFilters: [model.pictureNameFilter]
        onAccepted: model.useBackgroundFile(backgroundDialog.selectedFile)
    }

    WebCard {
        objectName: "cameraEffectsCard"
        Layout.fillWidth: true
        title: Localization.text("settings.cameraEffects.title")
        subtitle: Localization.text("settings.cameraEffects.subtitle")
        subtitleSize: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6

                WebSwitch {
                    id: framingSwitch
                    objectName: "framingSwitch"
                    Layout.fillWidth: true
                    label: Localization.text("settings.cameraEffects.autoFaceFraming")
                    isOn: model.isFramingOn
                    onToggled: on => {
                        model.setFraming(on)
                        framingSwitch.isOn = Qt.binding(() => model.isFramingOn)
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: Localization.text("settings.cameraEffects.autoFaceFramingHint")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Tokens.font("Geist", 12, Font.Normal)
                    color: Tokens.textMuted
                }
            }

            WebSegmentedControl {
                id: backgroundControl
                objectName: "backgroundControl"
                items: [
                    { value: "none", title: Localization.text("settings.cameraEffects.backgroundNone") },
                    { value: "blur", title: Localization.text("settings.cameraEffects.backgroundBlur") },
                    { value: "image", title: Localization.text("settings.cameraEffects.backgroundImage") }
                ]
                selection: model.backgroundKind
                accessibilityLabel: Localization.text("settings.cameraEffects.backgroundAria")
                enabled: !model.isFramingOn
                opacity: backgroundControl.enabled ? 1 : 0.5
                onActivated: value => {
                    model.chooseBackgroundKind(value)
                    backgroundControl.selection = Qt.binding(() => model.backgroundKind)
                }
            }

            ColumnLayout {
                visible: model.backgroundKind === "image"
                Layout.fillWidth: true
                spacing: 8

                BackgroundPicker {
                    objectName: "backgroundPicker"
                    Layout.fillWidth: true
                    tiles: model.tiles
                    selectedSource: model.selectedSource
                    customImageRevision: model.customImageRevision
                    onPickPreset: source => model.pickSource(source)
                    onUpload: backgroundDialog.open()
                }

                Text {
                    objectName: "backgroundError"
                    visible: model.backgroundError
                    Layout.fillWidth: true
                    text: Localization.text("settings.profile.unsupportedFormat")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Tokens.font("Geist", 12, Font.Normal)
                    color: Tokens.danger
                }
            }
        }
    }

    WebCard {
        objectName: "cameraFilterCard"
        Layout.fillWidth: true
        title: Localization.text("settings.cameraFilter.title")
        subtitle: Localization.text("settings.cameraFilter.subtitle")
        subtitleSize: 12

        CameraFilterPicker {
            objectName: "filterPicker"
            Layout.fillWidth: true
            filters: model.filters
            selection: model.filter
            isDisabled: model.isFilterDisabled
            accessibilityLabel: Localization.text("settings.cameraFilter.aria")
            onChosen: value => model.chooseFilter(value)
        }
    }
}
