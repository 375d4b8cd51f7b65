import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plendix.Kit

// The selected workspace at the foot of the sidebar, with its menu.
PlendixMenu {
    id: pill

    property string workspaceName

    signal openSettings()
    signal showTranscripts()
    signal invite()

    Layout.fillWidth: true
    implicitHeight: 44
    edge: "above"
    focusRingRadius: 16
    Accessible.name: workspaceName
    items: [
        { kind: "item", title: Localization.text("workspace.menu.workspaceSettings"), systemImage: "gearshape",
          action: () => pill.openSettings() },
        { kind: "item", title: Localization.text("workspace.menu.transcripts"), systemImage: "doc.text",
          action: () => pill.showTranscripts() },
        { kind: "item", title: Localization.text("workspace.menu.invitePeople"), systemImage: "person.badge.plus",
          action: () => pill.invite() }
    ]

    Rectangle {
        width: pill.width
        height: 44
        radius: 16
        color: Qt.rgba(1, 1, 1, hover.hovered ? 0.10 : 0.06)
        antialiasing: true
        HoverHandler { id: hover }
        PlainToolTip {
            text: pill.workspaceName
            shown: hover.hovered
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 10
            WorkspaceMark {
                name: pill.workspaceName
                diameter: 26
                fontSize: 12
                color: "#2B3040"
                foreground: "white"
            }
            Text {
                objectName: "workspacePillName"
                Layout.fillWidth: true
                text: pill.workspaceName
                textFormat: Text.PlainText
                font: Tokens.font("Geist", 14, Font.Medium)
                color: "white"
                elide: Text.ElideRight
            }
            SymbolIcon {
                implicitWidth: 12
                implicitHeight: 12
                name: "chevron.up"
                color: Tokens.textMuted
            }
        }
    }
}
