pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plendix.Kit
import Plendix.WorkspaceWindow

// One transcript of the selected workspace: who took part, the speaker turns
// and the service's summary, with copy, download and a way to the saved file.
// Built afresh at every opening; it never closes itself.
WebModal {
    id: modal

    required property WorkspaceScreenModel screen

    title: detailModel.heading
    description: detailModel.subtitle
    size: "lg"
    onCloseRequested: modal.screen.closeTranscript()

    TranscriptDetailModel {
        id: detailModel
        objectName: "transcriptDetailModel"
        screen: modal.screen
    }

    component BodyText: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font: Tokens.font("Geist", 14, Font.Normal)
        color: Tokens.textMuted
        wrapMode: Text.Wrap
    }

    // Text the user can select and copy from.
    component SelectableText: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font: Tokens.font("Geist", 14, Font.Normal)
        color: Tokens.textPrimary
        selectionColor: Qt.rgba(Tokens.accent.r, Tokens.accent.g, Tokens.accent.b, 0.4)
        selectedTextColor: Tokens.textPrimary
    }

    RowLayout {
        objectName: "participants"
        visible: detailModel.avatarNames.length > 0
        Layout.fillWidth: true
        Layout.bottomMargin: 20
        spacing: 10

        Row {
            spacing: -8
            Repeater {
                model: detailModel.avatarNames
                delegate: Item {
                    id: avatarSlot
                    required property string modelData
                    required property int index
                    width: 24
                    height: 24
                    z: 5 - index
                    // A ring in the panel's colour sets overlapping avatars apart.
                    Rectangle {
                        anchors.centerIn: parent
                        width: parent.width + 4
                        height: width
                        radius: width / 2
                        color: Tokens.surface
                        antialiasing: true
                    }
                    WebAvatar {
                        anchors.fill: parent
                        name: avatarSlot.modelData
                        size: "xs"
                        maxInitials: 1
                    }
                }
            }
        }
        Text {
            objectName: "participantNames"
            Layout.fillWidth: true
            text: detailModel.participantNames
            textFormat: Text.PlainText
            font: Tokens.font("Geist", 13, Font.Normal)
            color: Tokens.textMuted
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        spacing: 8

        WebSegmentedControl {
            objectName: "transcriptTabs"
            items: [
                { value: "transcript", title: Localization.text("workspace.transcripts.tabTranscript") },
                { value: "summary", title: Localization.text("workspace.transcripts.tabSummary") }
            ]
            selection: detailModel.tab
            accessibilityLabel: Localization.text("workspace.transcripts.title")
            onActivated: value => detailModel.tab = value
        }
        Item { Layout.fillWidth: true }
        WebButton {
            objectName: "copyTab"
            variant: "ghost"
            size: "sm"
            title: Localization.text(detailModel.didCopy ? "workspace.transcripts.copied" : "workspace.transcripts.copy")
            systemImage: detailModel.didCopy ? "checkmark" : "doc.on.doc"
            enabled: detailModel.canCopy
            onClicked: detailModel.copyCurrentTab()
        }
    }

    BodyText {
        objectName: "transcriptLoading"
        visible: detailModel.body === "loading"
        text: Localization.text("workspace.transcripts.loading")
    }
    BodyText {
        objectName: "transcriptFailed"
        visible: detailModel.body === "failed"
        text: Localization.text("workspace.transcripts.detailFailed")
        color: Tokens.danger
    }

    Flickable {
        id: tabBody
        objectName: "transcriptBody"
        visible: detailModel.body === "detail"
        Layout.fillWidth: true
        Layout.preferredHeight: 380
        contentWidth: width
        contentHeight: tabContent.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: tabContent
            width: tabBody.width - 6
            spacing: 0

            ColumnLayout {
                objectName: "transcriptTab"
                visible: detailModel.tab === "transcript"
                Layout.fillWidth: true
                spacing: 12
                BodyText {
                    objectName: "noSpeech"
                    visible: turnRows.count === 0
                    text: Localization.text("workspace.transcripts.noSpeech")
                }
                Repeater {
                    id: turnRows
                    model: detailModel.turns
                    delegate: ColumnLayout {
                        id: turn
                        required property string offset
                        required property string speakerName
                        required property string text
                        required property bool isChat
                        Layout.fillWidth: true
                        spacing: 2
                        RowLayout {
                            spacing: 8
                            Text {
                                text: turn.offset
                                textFormat: Text.PlainText
                                font: Tokens.font("Geist Mono", 12, Font.Normal)
                                color: Tokens.textDisabled
                            }
                            Text {
                                text: turn.speakerName
                                textFormat: Text.PlainText
                                font: Tokens.font("Geist", 14, Font.Medium)
                                color: Tokens.textPrimary
                            }
                            WebBadge {
                                visible: turn.isChat
                                text: Localization.text("workspace.transcripts.chatBadge")
                            }
                        }
                        SelectableText {
                            text: turn.text
                            color: Tokens.textSecondary
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "summaryTab"
                visible: detailModel.tab === "summary"
                Layout.fillWidth: true
                spacing: 16
                BodyText {
                    objectName: "summaryUnavailable"
                    visible: !detailModel.showsSummary
                    text: detailModel.summaryUnavailable
                }
                SelectableText {
                    objectName: "summaryOverview"
                    visible: detailModel.showsSummary
                    text: detailModel.overview
                }
                Repeater {
                    model: detailModel.summarySections
                    delegate: ColumnLayout {
                        id: section
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 4
                        Text {
                            Layout.fillWidth: true
                            text: section.modelData.isOurs ? section.modelData.heading.toUpperCase()
                                                           : section.modelData.heading
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: {
                                const chosen = Tokens.font("Geist", section.modelData.isOurs ? 12 : 14, Font.Medium)
                                chosen.letterSpacing = section.modelData.isOurs ? 0.6 : 0
                                return chosen
                            }
                            color: section.modelData.isOurs ? Tokens.textSecondary : Tokens.textPrimary
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Repeater {
                            model: section.modelData.points
                            delegate: RowLayout {
                                id: point
                                required property string modelData
                                Layout.fillWidth: true
                                spacing: 8
                                readonly property color tint: section.modelData.isOurs ? Tokens.textPrimary
                                                                                       : Tokens.textMuted
                                Text {
                                    Layout.alignment: Qt.AlignTop
                                    text: "\u2022"
                                    font: Tokens.font("Geist", 14, Font.Normal)
                                    color: point.tint
                                }
                                SelectableText {
                                    Layout.alignment: Qt.AlignTop
                                    text: point.modelData
                                    color: point.tint
                                }
                            }
                        }
                    }
                }
                Text {
                    objectName: "summaryDisclaimer"
                    visible: detailModel.showsSummary
                    Layout.fillWidth: true
                    text: Localization.text("workspace.transcripts.summary.disclaimer")
                    textFormat: Text.PlainText
                    font: Tokens.font("Geist", 12, Font.Normal)
                    color: Tokens.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    footer: [
        Text {
            objectName: "downloadError"
            visible: detailModel.downloadError !== ""
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            width: Math.min(implicitWidth, 300)
            rightPadding: 4
            text: detailModel.downloadError
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font: Tokens.font("Geist", 12, Font.Normal)
            color: Tokens.danger
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        },
        Text {
            objectName: "showSavedFile"
            visible: detailModel.savedTo !== ""
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            rightPadding: 4
            text: Localization.text("common.done")
            textFormat: Text.PlainText
            font: {
                const linkFont = Tokens.font("Geist", 12, Font.Normal)
                linkFont.underline = savedLink.containsMouse
                return linkFont
            }
            color: Tokens.accent
            Accessible.role: Accessible.Link
            Accessible.name: Localization.text("macApp.showInFinder")
            Accessible.onPressAction: detailModel.revealSavedFile()
            MouseArea {
                id: savedLink
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: detailModel.revealSavedFile()
            }
        },
        WebButton {
            objectName: "downloadTranscript"
            variant: "secondary"
            title: Localization.text("workspace.transcripts.download")
            systemImage: "arrow.down.circle"
            isLoading: detailModel.isDownloading
            enabled: detailModel.canDownload
            onClicked: detailModel.download()
        },
        WebButton {
            objectName: "closeTranscript"
            title: Localization.text("common.close")
            isCancelAction: true
            onClicked: modal.screen.closeTranscript()
        }
    ]
}
