pragma ComponentBehavior: Bound
import QtQuick
import Plendix.Kit
import Plendix.Call
import Plendix.ShareStage
import Plendix.CallWindow
import Plendix.CallView

// The main window's content during a call, back to front: the participants'
// bubbles in a grid sized to the window (or the share stage while anyone
// shares a screen), the notices along the top, the chat panel at the trailing
// edge while it is open and the call dock along the bottom. The field and the
// notices use the space beside the chat panel and the field starts below the
// notices, so neither panel nor notice covers a bubble or a share. The dock
// stays centred in the whole window whether the chat is open or not, and the
// panel ends above it: opening the chat never slides another control under
// the pointer that opened it. A dock wider than the window is drawn smaller.
// The confirmation of a participant's removal lies over all of it.
Rectangle {
    id: root

    property CallSession session
    // Shown by the chat panel; empty when the room is not known.
    property string roomName
    // Without a way to the floating panel its dock control is not shown.
    property bool canSwitchToFloating: false

    signal switchToFloatingRequested()
    // tab: a settings tab's raw value.
    signal settingsRequested(string tab)
    signal leaveRequested()

    readonly property CallViewModel view: CallViewModel {
        session: root.session
        fieldSize: Qt.size(field.width, field.height)
    }
    readonly property BubbleFieldModel people: BubbleFieldModel {
        session: root.session
    }
    ParticipantPageModel {
        id: shownPeople
        sourceModel: root.people.entries
        first: root.view.shownBegin
        end: root.view.shownEnd
    }

    color: Tokens.bg

    // Everything but the chat panel, beside it.
    Item {
        id: callArea
        objectName: "callArea"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: root.width - chat.width * chat.shown

        // The field or the stage: below the notices, as far below them as
        // they are below the top, while any shows.
        Item {
            id: field
            anchors.fill: parent
            anchors.topMargin: notices.height > 0 ? notices.y * 2 + notices.height : 0
        }

        Item {
            objectName: "bubbleField"
            anchors.fill: field
            visible: !root.view.showsStage

            Repeater {
                model: root.view.showsStage ? null : shownPeople
                delegate: ParticipantBubble {
                    required property int index
                    readonly property rect frame: root.view.fieldRevision >= 0
                                                  ? root.view.bubbleFrame(shownPeople.first + index)
                                                  : Qt.rect(0, 0, 0, 0)
                    visible: frame.width > 0
                    x: frame.x
                    y: frame.y
                    size: root.view.side
                    session: root.session
                }
            }
        }

        ScreenShareStage {
            id: stage
            objectName: "shareStage"
            anchors.fill: field
            visible: root.view.showsStage
            session: root.view.showsStage ? root.session : null
            railBubble: Component {
                ParticipantBubble {
                    size: stage.railBubbleSize
                    session: root.session
                }
            }
        }

        Column {
            id: notices
            objectName: "notices"
            anchors.top: parent.top
            anchors.topMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            ReconnectingBanner {
                objectName: "reconnectingBanner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.view.leadNotice === "reconnecting"
                isRejoining: root.session !== null && root.session.isRejoining
            }
            RecordingIndicator {
                objectName: "recordingIndicator"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.view.leadNotice === "recording"
                startedByName: root.session ? root.session.recordingAndLock.recordingStartedByName : ""
            }
            DeviceNotice {
                objectName: "deviceNotice"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.session ? root.session.ownMedia.deviceNotice : ""
                visible: text !== ""
            }
            DeviceNotice {
                objectName: "shareErrorNotice"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.view.shareError
                visible: text !== ""
            }
            SameRoomNotice {
                objectName: "sameRoomNotice"
                anchors.horizontalCenter: parent.horizontalCenter
                session: root.session
                isCompact: false
            }
        }
    }

    ChatPanel {
        id: chat
        objectName: "chatPanel"
        anchors.top: parent.top
        anchors.bottom: dock.top
        anchors.bottomMargin: 16
        // 0 off screen past the trailing edge, 1 fully in.
        property real shown: root.view.isChatOpen ? 1 : 0

        width: implicitWidth
        x: root.width - width * shown
        visible: shown > 0
        session: root.session
        roomName: root.roomName
        onCloseRequested: root.view.isChatOpen = false

        Behavior on shown {
            NumberAnimation {
                duration: 320
                easing.type: Easing.OutCubic
            }
        }
    }

    // Over the chat panel, so that its pickers open over the panel too.
    CallDock {
        id: dock
        objectName: "callDock"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        transformOrigin: Item.Bottom
        scale: Math.min(1, (root.width - 32) / Math.max(1, implicitWidth))
        session: root.session
        isChatOpen: root.view.isChatOpen
        canSwitchToFloating: root.canSwitchToFloating
        onChatPanelToggled: root.view.toggleChat()
        onSwitchToFloatingRequested: root.switchToFloatingRequested()
        onSettingsRequested: tab => root.settingsRequested(tab)
        onLeaveRequested: root.leaveRequested()
    }

    RemoveParticipantModal {
        objectName: "removalOverlay"
        anchors.fill: parent
        session: root.session
    }
}
