import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.WorkspaceWindow

// Names a new room or workspace; the slug follows the name until edited.
WebModal {
    id: modal

    required property WorkspaceScreenModel screen
    // "room" or "workspace".
    required property string kind

    signal closed()

    function pick(roomKey: string, workspaceKey: string): string {
        return Localization.text(kind === "room" ? roomKey : workspaceKey)
    }

    title: pick("workspace.createRoom.title", "workspace.createWorkspace.title")
    description: pick("workspace.createRoom.description", "workspace.createWorkspace.description")
    size: "md"
    onCloseRequested: modal.closed()

    CreateDialogModel {
        id: dialog
        screen: modal.screen
        kind: modal.kind
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 16
        WebInput {
            objectName: "createNameField"
            Layout.fillWidth: true
            label: modal.pick("workspace.createRoom.nameLabel", "workspace.createWorkspace.nameLabel")
            placeholder: modal.pick("workspace.createRoom.namePlaceholder", "workspace.createWorkspace.namePlaceholder")
            text: dialog.name
            onTextChanged: dialog.name = text
            focusedOnAppear: true
            onSubmitted: dialog.submit()
        }
        WebInput {
            objectName: "createSlugField"
            Layout.fillWidth: true
            label: modal.pick("workspace.createRoom.slugLabel", "workspace.createWorkspace.slugLabel")
            helperText: modal.pick("workspace.createRoom.slugHelp", "workspace.createWorkspace.slugHelp")
            errorText: dialog.errorText
            text: dialog.slug
            onTextChanged: dialog.editSlug(text)
            onSubmitted: dialog.submit()
        }
    }

    footer: [
        WebButton {
            title: Localization.text("common.cancel")
            variant: "ghost"
            isCancelAction: true
            onClicked: modal.closed()
        },
        WebButton {
            objectName: "createSubmit"
            title: modal.pick("workspace.createRoom.submit", "workspace.createWorkspace.submit")
            isDefaultAction: true
            isLoading: dialog.isCreating
            enabled: dialog.canCreate
            onClicked: dialog.submit()
        }
    ]
}
