pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.WorkspaceWindow

// The selected workspace's recent transcripts in the sidebar. Built afresh
// each time the sidebar switches to it, and loads once.
ColumnLayout {
    id: peek

    required property WorkspaceScreenModel screen

    Layout.fillWidth: true
    spacing: 0

    TranscriptsPeekModel {
        id: peekModel
        objectName: "transcriptsPeekModel"
        screen: peek.screen
        workspaceId: peek.screen.selectedWorkspaceId
    }
    Component.onCompleted: peekModel.load()

    component Hint: Text {
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        textFormat: Text.PlainText
        font: Tokens.font("Geist", 13, Font.Normal)
        color: Tokens.textMuted
        wrapMode: Text.Wrap
    }

    Hint {
        objectName: "transcriptsLoading"
        visible: peekModel.content === "loading"
        text: Localization.text("workspace.sidebar.loading")
    }
    Hint {
        objectName: "transcriptsError"
        visible: peekModel.content === "error"
        text: peekModel.error
        color: Tokens.danger
    }
    Hint {
        objectName: "transcriptsEmpty"
        visible: peekModel.content === "empty"
        text: Localization.text("workspace.sidebar.noTranscripts")
    }
    Repeater {
        model: peekModel.content === "rows" ? peekModel.rows : null
        delegate: TranscriptRow {
            required property var model
            objectName: "transcriptRow-" + model.transcriptId
            roomName: model.roomName
            subtitle: model.subtitle
            hasSummary: model.hasSummary
            transcriptCopyLabel: model.transcriptCopyLabel
            summaryCopyLabel: model.summaryCopyLabel
            copying: model.copying
            copied: model.copied
            failed: model.failed
            onOpened: peekModel.open(model.transcriptId)
            onCopyRequested: kind => peekModel.copy(model.transcriptId, kind)
        }
    }
    SidebarActionRow {
        objectName: "seeAllTranscripts"
        visible: peekModel.content === "rows"
        Layout.topMargin: 4
        title: Localization.text("workspace.sidebar.seeAll")
        systemImage: "arrow.right"
        onActivated: peekModel.openSeeAll()
    }
}
