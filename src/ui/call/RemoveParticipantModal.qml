pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.Call
import Plendix.CallWindow

// Lies over the whole call and asks, while the call engine holds a pending
// removal, whether that participant should really leave the room. Each
// confirmation shown starts afresh.
Item {
    id: root

    property CallSession session

    readonly property bool isShown: removal.isShown

    ParticipantRemoval {
        id: removal
        session: root.session
    }

    Loader {
        anchors.fill: parent
        active: removal.isShown
        sourceComponent: WebModal {
            objectName: "removeParticipantModal"
            title: Localization.format("room.participantMenu.removeTitle", [removal.displayName])
            description: Localization.text("room.participantMenu.removeBody")
            size: "sm"
            onCloseRequested: removal.close()

            Text {
                objectName: "removeFailure"
                visible: removal.failureKey !== ""
                Layout.fillWidth: true
                text: removal.failureKey !== "" ? Localization.text(removal.failureKey) : ""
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
                    enabled: !removal.isRemoving
                    isCancelAction: true
                    onClicked: removal.close()
                },
                WebButton {
                    objectName: "removeConfirm"
                    title: Localization.text("room.participantMenu.removeConfirm")
                    variant: "danger"
                    size: "md"
                    isLoading: removal.isRemoving
                    isDefaultAction: true
                    onClicked: removal.remove()
                }
            ]
        }
    }
}
