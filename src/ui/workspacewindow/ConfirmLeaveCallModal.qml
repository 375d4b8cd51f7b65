import QtQuick
import Plendix.Kit

// Asks, during a call, before an action that would take the user away.
WebModal {
    id: modal

    signal cancelled()
    signal confirmed()

    title: Localization.text("workspace.sidebar.switchTitle")
    description: Localization.text("workspace.sidebar.switchDescription")
    size: "sm"
    onCloseRequested: modal.cancelled()

    footer: [
        WebButton {
            objectName: "leaveCancel"
            title: Localization.text("common.cancel")
            variant: "secondary"
            isCancelAction: true
            onClicked: modal.cancelled()
        },
        WebButton {
            objectName: "leaveConfirm"
            title: Localization.text("workspace.sidebar.switchConfirm")
            variant: "danger"
            onClicked: modal.confirmed()
        }
    ]
}
