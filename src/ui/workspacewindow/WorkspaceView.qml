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
    // The user has read that notice and put it away.
    property bool isKeychainNoticeDismissed: false
    // The notice of a link that could not be followed, none before the shell
    // gives it.
    property LinkNoticeBanner linkBanner: null

    signal keychainNoticeDismissed()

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
            id: roomsOverview
            objectName: "roomsOverview"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: notices.implicitHeight > 0 ? notices.implicitHeight + 16 : 0
            screen: screenModel
        }
    }

    // The notices, stacked in one column above the rooms, which move down to
    // make room rather than lie under them; each one enters and leaves from
    // the top edge with a fade.
    ColumnLayout {
        id: notices
        objectName: "notices"
        // Centred over the rooms; the row that holds them fills the screen.
        x: roomsOverview.x + (roomsOverview.width - width) / 2
        anchors.top: parent.top
        anchors.topMargin: 16
        width: Math.min(480, roomsOverview.width - 32)
        spacing: 8

        NoticeSlot {
            shown: screenModel.showsCallNotice
            NoticeBanner {
                objectName: "callNotice"
                width: parent.width
                title: Localization.text("room.ended.title")
                message: screenModel.callNoticeMessage
                dismissTitle: Localization.text("room.ended.dismiss")
                hasDismiss: true
                onDismissed: screenModel.dismissCallNotice()
            }
        }
        NoticeSlot {
            shown: view.linkBanner !== null && view.linkBanner.isShown
            NoticeBanner {
                objectName: "linkNotice"
                width: parent.width
                title: view.linkBanner ? view.linkBanner.title : ""
                message: view.linkBanner ? view.linkBanner.message : ""
                actionTitle: view.linkBanner ? view.linkBanner.actionTitle : ""
                dismissTitle: view.linkBanner ? view.linkBanner.dismissTitle : ""
                hasAction: true
                hasDismiss: true
                onActionTriggered: view.linkBanner.runAction()
                onDismissed: view.linkBanner.dismiss()
            }
        }
        NoticeSlot {
            shown: screenModel.showsKnockSwitch
            NoticeBanner {
                objectName: "knockSwitchNotice"
                width: parent.width
                title: screenModel.knockSwitchTitle
                message: screenModel.knockSwitchMessage
                actionTitle: Localization.text("workspace.knockSwitch.switch")
                hasAction: true
                dismissTitle: Localization.text("room.ended.dismiss")
                hasDismiss: true
                onActionTriggered: screenModel.switchKnockedRoom()
                onDismissed: screenModel.dismissKnockSwitch()
            }
        }
        NoticeSlot {
            shown: !view.isSignInRemembered && !view.isKeychainNoticeDismissed
            NoticeBanner {
                objectName: "keychainNotice"
                width: parent.width
                title: Localization.text("shell.signInNotRemembered")
                dismissTitle: Localization.text("room.ended.dismiss")
                hasDismiss: true
                onDismissed: view.keychainNoticeDismissed()
            }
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
