import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.WorkspaceWindow

// Opens a room from a pasted link; a room link on the clipboard is filled in
// and selected, so that pasting another one replaces it.
WebModal {
    id: modal

    required property WorkspaceScreenModel screen

    signal closed()

    title: Localization.text("workspace.joinByLink.title")
    size: "sm"
    onCloseRequested: modal.closed()
    Component.onCompleted: join.fillFromClipboard()

    JoinByLinkModel {
        id: join
        screen: modal.screen
    }

    WebInput {
        objectName: "linkField"
        Layout.fillWidth: true
        placeholder: Localization.text("workspace.joinByLink.placeholder")
        text: join.text
        onTextChanged: join.text = text
        errorText: join.errorText
        focusedOnAppear: true
        selectsAllOnFocus: true
        onSubmitted: join.submit()
    }

    footer: [
        WebButton {
            title: Localization.text("common.cancel")
            variant: "ghost"
            isCancelAction: true
            onClicked: modal.closed()
        },
        WebButton {
            objectName: "joinSubmit"
            title: Localization.text("workspace.joinByLink.submit")
            isDefaultAction: true
            isLoading: join.isOpening
            enabled: join.canSubmit
            onClicked: join.submit()
        }
    ]
}
