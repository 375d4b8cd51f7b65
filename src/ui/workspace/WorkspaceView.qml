import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.WorkspaceWindow

// What a signed-in user sees while no call is shown: the sidebar of
// workspaces, the selected workspace's rooms, the notices above them and,
// one at a time, the screen's dialogs. Each showing starts afresh.
Rectangle {
    id: view

    required property WorkspaceScreenInputs inputs
    // False while the sign-in lasts only as long as the program runs.
    property bool isSignInRemembered: true

    color: Tokens.bg

    WorkspaceScreenModel {
        id: screenModel
        objectName: "workspaceScreenModel"
        inputs: view.inputs
        onAnnouncement: text => announcer.announce(text)
    }

    AccessibilityAnnouncer {
        id: announcer
        objectName: "announcer"
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        SidebarShell {
            objectName: "sidebar"
            Layout.fillHeight: true
            Layout.preferredWidth: 220
            title: Localization.text(screenModel.sidebarBody === "transcripts" ? "workspace.sidebar.transcripts"
                                                                          : "workspace.sidebar.workspaces")
            hasBack: screenModel.sidebarBody === "transcripts"
            backLabel: Localization.text("workspace.sidebar.back")
            onBack: screenModel.backToWorkspaces()

            // Built afresh at each switch to transcripts, so it loads again.
            Loader {
                objectName: "transcriptsPeek"
                Layout.fillWidth: true
                active: screenModel.sidebarBody === "transcripts" && screenModel.selectedWorkspaceId !== ""
                visible: active
                sourceComponent: TranscriptsPeek {
                    screen: screenModel
                }
            }
            Repeater {
                model: screenModel.sidebarBody === "workspaces" ? screenModel.workspaceRows : null
                delegate: WorkspaceRow {
                    required property var model
                    objectName: "workspaceRow-" + model.workspaceId
                    name: model.name
                    isCurrent: model.isCurrent
                    onActivated: screenModel.selectWorkspace(model.workspaceId)
                }
            }
            NewWorkspaceRow {
                objectName: "newWorkspaceRow"
                visible: screenModel.sidebarBody === "workspaces"
                title: Localization.text("workspace.sidebar.newWorkspace")
                onActivated: screenModel.isNamingWorkspace = true
            }

            footer: [
                SidebarWorkspacePill {
                    objectName: "workspacePill"
                    workspaceName: screenModel.workspaceName
                    onOpenSettings: screenModel.openWorkspaceSettings()
                    onInvite: screenModel.openWorkspaceSettings()
                    onShowTranscripts: screenModel.showTranscripts()
                },
                SidebarUserPill {
                    objectName: "userPill"
                    displayName: screenModel.userDisplayName
                    email: screenModel.userEmail
                    avatarURL: screenModel.userAvatarURL
                    onOpenSettings: screenModel.openSettings()
                    onSignOut: screenModel.signOut()
                }
            ]
        }

        RoomsOverview {
            objectName: "roomsOverview"
            Layout.fillWidth: true
            Layout.fillHeight: true
            screen: screenModel
        }
    }

    ColumnLayout {
        objectName: "notices"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 16
        width: Math.min(480, parent.width - 32)
        spacing: 8

        NoticeBanner {
            objectName: "callNotice"
            visible: screenModel.showsCallNotice
            Layout.fillWidth: true
            title: Localization.text("room.ended.title")
            message: screenModel.callNoticeMessage
            dismissTitle: Localization.text("room.ended.dismiss")
            hasDismiss: true
            onDismissed: screenModel.dismissCallNotice()
        }
        NoticeBanner {
            objectName: "knockSwitchNotice"
            visible: screenModel.showsKnockSwitch
            Layout.fillWidth: true
            title: screenModel.knockSwitchTitle
            message: screenModel.knockSwitchMessage
            actionTitle: Localization.text("workspace.knockSwitch.switch")
            hasAction: true
            dismissTitle: Localization.text("room.ended.dismiss")
            hasDismiss: true
            onActionTriggered: screenModel.switchKnockedRoom()
            onDismissed: screenModel.dismissKnockSwitch()
        }
        NoticeBanner {
            objectName: "keychainNotice"
            visible: !view.isSignInRemembered
            Layout.fillWidth: true
            title: Localization.text("shell.signInNotRemembered")
        }
    }

    Loader {
        objectName: "joinByLinkModal"
        anchors.fill: parent
        active: screenModel.isJoiningByLink
        sourceComponent: JoinByLinkModal {
            screen: screenModel
            onClosed: screenModel.isJoiningByLink = false
        }
    }
    Loader {
        objectName: "createRoomModal"
        anchors.fill: parent
        active: screenModel.isNamingRoom
        sourceComponent: CreateModal {
            screen: screenModel
            kind: "room"
            onClosed: screenModel.isNamingRoom = false
        }
    }
    Loader {
        objectName: "createWorkspaceModal"
        anchors.fill: parent
        active: screenModel.isNamingWorkspace
        sourceComponent: CreateModal {
            screen: screenModel
            kind: "workspace"
            onClosed: screenModel.isNamingWorkspace = false
        }
    }
    Loader {
        objectName: "roomSettingsModal"
        anchors.fill: parent
        active: screenModel.editingRoomId !== ""
        sourceComponent: RoomSettingsModal {
            screen: screenModel
            roomId: screenModel.editingRoomId
        }
    }
    Loader {
        objectName: "transcriptDetailModal"
        anchors.fill: parent
        active: screenModel.showsTranscriptDetail
        sourceComponent: TranscriptDetailModal {
            screen: screenModel
        }
    }
    Loader {
        objectName: "confirmLeaveModal"
        anchors.fill: parent
        active: screenModel.hasPendingNavigation
        sourceComponent: ConfirmLeaveCallModal {
            onCancelled: screenModel.cancelLeave()
            onConfirmed: screenModel.confirmLeave()
        }
    }
}
