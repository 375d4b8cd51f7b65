import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.WorkspaceWindow

// Renames a room, changes its address, manages its invite link and deletes it.
WebModal {
    id: modal

    required property WorkspaceScreenModel screen
    required property string roomId

    title: Localization.text("workspace.roomSettings.title")
    size: "md"
    onCloseRequested: settingsModel.close()

    RoomSettingsModel {
        id: settingsModel
        screen: modal.screen
        roomId: modal.roomId
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 24

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 16
            WebInput {
                objectName: "roomNameField"
                Layout.fillWidth: true
                label: Localization.text("workspace.roomSettings.nameLabel")
                text: settingsModel.name
                onTextChanged: settingsModel.name = text
                onSubmitted: settingsModel.save()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                WebInput {
                    objectName: "roomSlugField"
                    Layout.fillWidth: true
                    label: Localization.text("workspace.roomSettings.slugLabel")
                    text: settingsModel.slug
                    onTextChanged: settingsModel.slug = text
                    helperText: settingsModel.slugHelperText
                    errorText: settingsModel.saveError
                    onSubmitted: settingsModel.save()
                }
                Text {
                    objectName: "slugWarning"
                    visible: settingsModel.slugDiffers
                    Layout.fillWidth: true
                    text: Localization.text("workspace.roomSettings.slugWarning")
                    textFormat: Text.PlainText
                    font: Tokens.font("Geist", 14, Font.Normal)
                    color: Tokens.warning
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Loader {
            Layout.fillWidth: true
            active: settingsModel.hasInviteCode
            visible: active
            sourceComponent: RoomInviteSection {
                settings: settingsModel
            }
        }

        Rectangle {
            objectName: "dangerZone"
            Layout.fillWidth: true
            implicitHeight: danger.implicitHeight + 32
            radius: 20
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(Tokens.danger.r, Tokens.danger.g, Tokens.danger.b, 0.4)
            antialiasing: true

            ColumnLayout {
                id: danger
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 0
                Text {
                    text: Localization.text("workspace.deleteRoom.title")
                    textFormat: Text.PlainText
                    font: Tokens.font("Geist", 14, Font.Medium)
                    color: Tokens.danger
                    Accessible.role: Accessible.Heading
                }
                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: Localization.text("workspace.deleteRoom.consequences")
                    textFormat: Text.PlainText
                    font: Tokens.font("Geist", 14, Font.Normal)
                    color: Tokens.textMuted
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    Layout.topMargin: 16
                    spacing: 8
                    WebButton {
                        objectName: "deleteRoom"
                        visible: !settingsModel.isConfirmingDelete
                        title: Localization.text("workspace.roomCard.deleteRoom")
                        variant: "danger"
                        onClicked: settingsModel.askToDelete()
                    }
                    WebButton {
                        objectName: "confirmDelete"
                        visible: settingsModel.isConfirmingDelete
                        title: Localization.text("workspace.deleteRoom.confirm")
                        variant: "danger"
                        isLoading: settingsModel.isDeleting
                        onClicked: settingsModel.confirmDelete()
                    }
                    WebButton {
                        objectName: "cancelDelete"
                        visible: settingsModel.isConfirmingDelete
                        title: Localization.text("common.cancel")
                        variant: "ghost"
                        enabled: !settingsModel.isDeleting
                        onClicked: settingsModel.cancelDelete()
                    }
                }
                Text {
                    objectName: "deleteError"
                    visible: settingsModel.deleteError !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    text: settingsModel.deleteError
                    textFormat: Text.PlainText
                    font: Tokens.font("Geist", 14, Font.Normal)
                    color: Tokens.danger
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    footer: [
        WebButton {
            objectName: "closeRoomSettings"
            title: Localization.text("common.close")
            variant: "ghost"
            isCancelAction: true
            onClicked: settingsModel.close()
        },
        WebButton {
            objectName: "saveRoom"
            title: Localization.text("workspace.roomSettings.save")
            isLoading: settingsModel.isSaving
            enabled: settingsModel.canSave
            onClicked: settingsModel.save()
        }
    ]
}
