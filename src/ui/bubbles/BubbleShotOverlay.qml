pragma ComponentBehavior: Bound
import QtQuick
import Plendix.Kit
import Plendix.Call
import Plendix.Bubbles

// Laid over the own bubble while a photo for the avatar is under way: the
// countdown, the photo with buttons to drop or keep it (or to try saving
// again), and a badge once it is saved or when none could be taken. It keeps
// no state: the call engine moves `shot` on, and the buttons report back.
Item {
    id: overlay

    // The call engine's shot (Item's own `state` names something else).
    property bubbleShotState shot
    property real diameter: 96

    // Keep the photo, or save it again after a failure.
    signal accept
    signal dismiss

    readonly property string kind: shot.kind
    readonly property bool isSaving: shot.isSaving
    readonly property bool hasFailed: shot.hasFailed
    readonly property real buttonSize: BubbleStyle.shotButtonSize(diameter)
    readonly property real gap: BubbleStyle.shotGap(diameter)
    readonly property real symbolSize: BubbleStyle.shotSymbolSize(diameter)

    width: diameter
    height: diameter
    visible: kind !== "idle"

    readonly property string spokenStatus: ViewLocalization.revision >= 0 ? BubbleStyle.shotSpokenStatus(shot) : ""

    Accessible.role: Accessible.StaticText
    Accessible.name: spokenStatus

    // Taps inside the circle end here, so they never reach the bubble below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: mouse => {
            const dx = mouse.x - width / 2;
            const dy = mouse.y - height / 2;
            mouse.accepted = dx * dx + dy * dy <= (width / 2) * (width / 2);
        }
    }

    Rectangle {
        objectName: "shotDimming"
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.45)
        visible: overlay.kind === "countdown" || overlay.kind === "captureFailed"
    }

    RaisedText {
        objectName: "shotCountdown"
        anchors.centerIn: parent
        visible: overlay.kind === "countdown"
        text: overlay.kind === "countdown" ? BubbleStyle.countdownNumber(overlay.shot.remaining) : ""
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: BubbleStyle.shotCountdownSize(overlay.diameter)
        font.weight: Font.DemiBold
        Accessible.ignored: true
    }

    CirclePicture {
        objectName: "shotPreview"
        anchors.fill: parent
        visible: overlay.kind === "review"
        image: overlay.shot.preview
        shadeHeight: BubbleStyle.shotShadeHeight(overlay.diameter)
        Accessible.role: Accessible.Graphic
        Accessible.name: Localization.text("room.selfMenu.shotAlt")
    }

    Row {
        objectName: "shotButtons"
        anchors.horizontalCenter: parent.horizontalCenter
        y: overlay.diameter - overlay.gap - height
        spacing: overlay.gap
        visible: overlay.kind === "review"
        enabled: !overlay.isSaving
        opacity: overlay.isSaving ? 0.6 : 1

        BubbleShotButton {
            objectName: "shotDecline"
            width: overlay.buttonSize
            height: overlay.buttonSize
            symbol: "xmark"
            symbolSize: overlay.symbolSize
            label: Localization.text("room.selfMenu.decline")
            color: Qt.rgba(0, 0, 0, 0.55)
            onActivated: overlay.dismiss()
        }

        BubbleShotButton {
            objectName: "shotAccept"
            width: overlay.buttonSize
            height: overlay.buttonSize
            symbol: overlay.hasFailed ? "arrow.counterclockwise" : "checkmark"
            symbolSize: overlay.symbolSize
            label: Localization.text(overlay.hasFailed ? "room.selfMenu.retrySave" : "room.selfMenu.accept")
            color: overlay.hasFailed ? Tokens.danger : Tokens.accent
            onActivated: overlay.accept()
        }
    }

    Rectangle {
        objectName: "shotBadge"
        anchors.centerIn: parent
        visible: overlay.kind === "saved" || overlay.kind === "captureFailed"
        width: BubbleStyle.shotBadgeSide(overlay.diameter)
        height: width
        radius: BubbleStyle.shotBadgeRadius(overlay.diameter)
        color: overlay.kind === "saved" ? Qt.rgba(0, 0, 0, 0.6) : Tokens.danger
        antialiasing: true
        Accessible.ignored: true

        SymbolIcon {
            anchors.centerIn: parent
            width: overlay.symbolSize
            height: overlay.symbolSize
            name: overlay.kind === "saved" ? "checkmark" : "camera.fill.badge.ellipsis"
            color: "white"
        }
    }
}
