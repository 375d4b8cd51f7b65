import QtQuick
import Plendix.Kit
import Plendix.Bubbles

// Chat, screen sharing and the recording control or indicator.
GlassPill {
    id: root

    required property FloatingPills pills

    padding: 5
    gap: 2

    GlassControlButton {
        objectName: "chatButton"
        icon: "topPillChat"
        label: Localization.text("floating.chat")
        size: 32
        badge: root.pills.chatBadge
        onClicked: root.pills.pressChat()
    }

    GlassControlButton {
        objectName: "shareButton"
        icon: "topPillShare"
        label: Localization.text(root.pills.shareLabelKey)
        size: 32
        isActive: root.pills.isShareActive
        badge: root.pills.shareBadge
        onClicked: root.pills.pressShare()
    }

    GlassControlButton {
        objectName: "recordingButton"
        visible: root.pills.recordingSlot === FloatingPills.RecordingSlot.button
        icon: "record"
        label: Localization.text(root.pills.recordingLabelKey)
        size: 32
        isActive: root.pills.isRecording
        enabled: root.pills.isRecordingEnabled
        onClicked: root.pills.pressRecording()
    }

    Item {
        objectName: "recordingIndicator"
        visible: root.pills.recordingSlot === FloatingPills.RecordingSlot.indicator
        width: 32
        height: 32
        Accessible.role: Accessible.Indicator
        Accessible.name: Localization.text("room.recording.indicator")

        ControlIconView {
            anchors.centerIn: parent
            width: 16
            height: 16
            icon: "record"
            color: Tokens.danger
        }
    }
}
