import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.WorkspaceWindow

// The room's invite link, how long it still works, and what can be done to it.
ColumnLayout {
    id: section

    required property RoomSettingsModel settings

    spacing: 16

    RoomInviteModel {
        id: invite
        settings: section.settings
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        WebInput {
            objectName: "inviteLinkField"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignBottom
            label: Localization.text("workspace.roomSettings.inviteLabel")
            text: invite.inviteLink
            helperText: invite.expiryText
            isReadOnly: true
        }
        WebButton {
            objectName: "copyInviteLink"
            Layout.alignment: Qt.AlignVCenter
            title: Localization.text(invite.didCopy ? "common.copied" : "common.copyLink")
            systemImage: invite.didCopy ? "checkmark" : ""
            variant: "secondary"
            onClicked: invite.copy()
        }
    }
    RowLayout {
        spacing: 8
        WebButton {
            objectName: "extendExpiry"
            title: Localization.text("workspace.roomSettings.extendExpiry")
            variant: "secondary"
            isLoading: invite.isExtending
            onClicked: invite.extend()
        }
        WebButton {
            objectName: "regenerate"
            visible: !invite.isConfirmingRegenerate
            title: Localization.text("workspace.roomSettings.regenerate")
            variant: "secondary"
            onClicked: invite.askToRegenerate()
        }
        WebButton {
            objectName: "confirmRegenerate"
            visible: invite.isConfirmingRegenerate
            title: Localization.text("workspace.roomSettings.regenerateConfirm")
            variant: "danger"
            isLoading: invite.isRegenerating
            onClicked: invite.regenerate()
        }
        WebButton {
            visible: invite.isConfirmingRegenerate
            title: Localization.text("common.cancel")
            variant: "ghost"
            onClicked: invite.cancelRegenerate()
        }
    }
    Text {
        objectName: "regenerateWarning"
        visible: invite.isConfirmingRegenerate
        Layout.fillWidth: true
        text: Localization.text("workspace.roomSettings.regenerateWarning")
        textFormat: Text.PlainText
        font: Tokens.font("Geist", 14, Font.Normal)
        color: Tokens.warning
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "inviteError"
        visible: invite.error !== ""
        Layout.fillWidth: true
        text: invite.error
        textFormat: Text.PlainText
        font: Tokens.font("Geist", 14, Font.Normal)
        color: Tokens.danger
        wrapMode: Text.Wrap
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
