import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.CallWindow

// The question whether a participant should leave the room, with the
// explanation of a refused attempt and the two answers.
WebModal {
    id: dialog

    required property ParticipantRemoval removal

    objectName: "removeParticipantModal"
    title: Localization.format("room.participantMenu.removeTitle", [dialog.removal.displayName])
    description: Localization.text("room.participantMenu.removeBody")
    size: "sm"
    onCloseRequested: dialog.removal.close()

    Text {
        objectName: "removeFailure"
        visible: dialog.removal.failureKey !== ""
        Layout.fillWidth: true
        text: dialog.removal.failureKey !== "" ? Localization.text(dialog.removal.failureKey) : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
        font: Tokens.font("Geist", 14, Font.Normal)
        color: Tokens.danger
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    footer: [
        WebButton {
            objectName: "removeCancel"
            title: Localization.text("common.cancel")
            variant: "ghost"
            size: "md"
            enabled: !dialog.removal.isRemoving
            isCancelAction: true
            onClicked: dialog.removal.close()
        },
        WebButton {
            objectName: "removeConfirm"
            title: Localization.text("room.participantMenu.removeConfirm")
            variant: "danger"
            size: "md"
            isLoading: dialog.removal.isRemoving
            isDefaultAction: true
            onClicked: dialog.removal.remove()
        }
    ]
}
