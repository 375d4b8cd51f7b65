pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Plendix.Kit
import Plendix.Bubbles

// One round tile of a call: a person (or a shared screen) as a face inside a
// coloured ring, a glow that pulses while they speak, chips for what is going
// on, a short label under it and their name over the face on hover. Its layout
// size is always size × size: the glow, chips and label reach beyond it
// without moving anything.
//
// The face is the content given to the bubble (live video or a
// BubbleFallback), laid out to fill the face area. What clicks, the menu and
// the keys do is decided by whoever wears the bubble: the view only reports
// them, and takes extra layers (the photo overlay) in `overlays`.
FocusScope {
    id: root

    property real size: 96
    property real hue
    property bool isSpeaking: false
    property bool isMuted: false
    property string displayName
    // The local user's own bubble.
    property bool isHighlighted: false
    property bool isHandRaised: false
    property bool isLocallyMuted: false
    property bool isScreenSharing: false
    property bool isScreenTile: false
    // As CallConnectionQuality counts: unknown, excellent, good, poor, lost.
    property int connectionQuality: 0
    // Empty: none shown.
    property string reaction
    property string transientLabel
    // How far the status chips stand lower than the top left corner.
    property real statusRowDrop: 0

    default property alias face: faceSlot.data
    // Layers over the whole bubble, above its chips (the photo overlay).
    property alias overlays: overlaySlot.data

    // --- Interaction, supplied by whoever wears the bubble.
    // The primary action's name: the tooltip, and what assistive technologies
    // offer; empty while the bubble has no action.
    property string actionLabel
    // The primary action is switched on (a participant muted for this user).
    property bool isPressed: false
    // Right clicks, Control clicks and Control-Return ask for a menu only
    // while there is one; otherwise they pass on.
    property bool hasMenu: false
    // In a window moved by dragging its content: a press that moves more
    // than kDragSlop points asks for a window drag instead of clicking.
    property bool yieldsDragToWindow: false
    readonly property real kDragSlop: 3
    // The pointer is over the interaction laid on top of the bubble, which
    // keeps the hover from the bubble's own pointer area.
    property bool isWearerHovered: false
    readonly property bool isHovered: pointer.containsMouse || isWearerHovered
    // Read again whenever the language changes.
    readonly property string accessibilityDescription: ViewLocalization.revision >= 0
        ? BubbleStyle.description(displayName, isSpeaking, isMuted, isLocallyMuted, isScreenSharing, isHandRaised,
                                  reaction, connectionQuality, isHighlighted)
        : ""

    signal clicked
    signal menuRequested
    // Start the window's move now; the press that began it is still held.
    signal windowDragRequested

    property real pulse: 0
    readonly property real ringWidth: BubbleStyle.ringWidth(size, isHighlighted)
    readonly property var speakingCurve: [0.2, 0.7, 0.3, 1.0, 1, 1]

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    activeFocusOnTab: true

    Accessible.role: actionLabel !== "" ? Accessible.Button : Accessible.Graphic
    Accessible.name: accessibilityDescription
    Accessible.description: actionLabel
    Accessible.focusable: true
    Accessible.selected: isPressed
    Accessible.onPressAction: root.clicked()

    onIsSpeakingChanged: {
        if (!isSpeaking) {
            pulse = 0;
        }
        speakingChange.restart();
    }

    Timer {
        id: pulseTicker
        interval: 33
        repeat: true
        running: root.isSpeaking && root.visible
        triggeredOnStart: true
        onTriggered: root.pulse = BubbleStyle.pulseNow()
    }

    // While speaking starts or stops, the glow's size and strength glide;
    // the pulse itself is drawn as it ticks.
    Timer {
        id: speakingChange
        interval: 400
    }

    BubbleGradient {
        id: aura
        objectName: "aura"
        anchors.centerIn: parent
        width: BubbleStyle.auraExtent(root.size, root.isHighlighted, root.isSpeaking, root.pulse)
        height: width
        kind: "aura"
        diameter: root.size
        hue: root.hue
        isHighlighted: root.isHighlighted
        isSpeaking: root.isSpeaking
        pulse: root.pulse
        Accessible.ignored: true

        Behavior on width {
            enabled: speakingChange.running
            NumberAnimation {
                duration: 400
                easing.type: Easing.Bezier
                easing.bezierCurve: root.speakingCurve
            }
        }
    }

    Item {
        id: disc
        anchors.fill: parent

        SoftShadow {
            objectName: "ringShadow"
            radius: root.size / 2
            blur: root.isSpeaking ? 10 : 8
            offsetY: root.isSpeaking ? 6 : 4
            shadowColor: BubbleStyle.ringShadow(root.hue, root.isSpeaking)

            Behavior on shadowColor {
                ColorAnimation {
                    duration: 400
                    easing.type: Easing.Bezier
                    easing.bezierCurve: root.speakingCurve
                }
            }
        }

        BubbleGradient {
            objectName: "ring"
            anchors.fill: parent
            kind: "ring"
            diameter: root.size
            hue: root.hue
        }

        Item {
            id: faceArea
            objectName: "faceArea"
            anchors.fill: parent
            anchors.margins: root.ringWidth

            Item {
                id: faceSlot
                anchors.fill: parent
            }

            Item {
                objectName: "hoverName"
                anchors.fill: parent
                visible: opacity > 0
                opacity: root.isHovered ? 1 : 0
                Accessible.ignored: true

                Behavior on opacity {
                    NumberAnimation {
                        duration: 180
                        easing.type: Easing.OutCubic
                    }
                }

                BubbleGradient {
                    anchors.fill: parent
                    kind: "hoverShade"
                    diameter: root.size
                }

                RaisedText {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: root.displayName
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: "white"
                    shadowColor: Qt.rgba(0, 0, 0, 0.7)
                    font: BubbleStyle.hoverNameFont(root.size, root.displayName)
                }
            }
        }
    }

    BubbleBadges {
        anchors.fill: parent
        size: root.size
        hue: root.hue
        isScreenTile: root.isScreenTile
        isMuted: root.isMuted
        isLocallyMuted: root.isLocallyMuted
        isHandRaised: root.isHandRaised
        isScreenSharing: root.isScreenSharing
        connectionQuality: root.connectionQuality
        reaction: root.reaction
        statusRowDrop: root.statusRowDrop
    }

    Rectangle {
        id: labelChip
        objectName: "transientLabel"
        readonly property string shownText: root.transientLabel !== "" ? root.transientLabel : lastText
        // Kept while the label fades out.
        property string lastText

        anchors.horizontalCenter: parent.horizontalCenter
        y: root.size - height + 8
        width: labelText.implicitWidth + 20
        height: labelText.implicitHeight + 8
        radius: height / 2
        color: BubbleStyle.labelCapsule()
        antialiasing: true
        visible: opacity > 0
        opacity: root.transientLabel !== "" ? 1 : 0
        Accessible.role: Accessible.StaticText
        Accessible.name: shownText
        Accessible.ignored: !visible

        Connections {
            target: root
            function onTransientLabelChanged() {
                if (root.transientLabel !== "") {
                    labelChip.lastText = root.transientLabel;
                }
            }
        }

        Component.onCompleted: lastText = root.transientLabel

        Behavior on opacity {
            NumberAnimation {
                duration: 200
                easing.type: Easing.OutCubic
            }
        }

        Text {
            id: labelText
            anchors.centerIn: parent
            text: parent.shownText
            textFormat: Text.PlainText
            color: "white"
            font: Tokens.font("Bricolage Grotesque", BubbleStyle.labelFontSize(root.size), Font.Medium)
        }
    }

    Item {
        id: overlaySlot
        objectName: "overlays"
        anchors.fill: parent
        z: 2
    }

    MouseArea {
        id: pointer
        objectName: "pointer"

        property point pressedAt
        property bool isDragging: false

        function insideCircle(x: real, y: real): bool {
            const dx = x - width / 2;
            const dy = y - height / 2;
            return dx * dx + dy * dy <= (width / 2) * (width / 2);
        }

        anchors.fill: parent
        z: 1
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: root.actionLabel !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        PlainToolTip {
            text: root.actionLabel
            shown: root.isHovered
        }

        onPressed: mouse => {
            const wantsMenu = mouse.button === Qt.RightButton || (mouse.modifiers & Qt.ControlModifier);
            if (!insideCircle(mouse.x, mouse.y) || (wantsMenu && !root.hasMenu)) {
                mouse.accepted = false;
                return;
            }
            if (wantsMenu) {
                root.menuRequested();
                return;
            }
            pressedAt = Qt.point(mouse.x, mouse.y);
            isDragging = false;
            root.forceActiveFocus(Qt.MouseFocusReason);
        }
        onPositionChanged: mouse => {
            if (!pressed || isDragging || !root.yieldsDragToWindow) {
                return;
            }
            const dx = mouse.x - pressedAt.x;
            const dy = mouse.y - pressedAt.y;
            if (dx * dx + dy * dy > root.kDragSlop * root.kDragSlop) {
                isDragging = true;
                root.windowDragRequested();
            }
        }
        onReleased: mouse => {
            if (mouse.button === Qt.LeftButton && !(mouse.modifiers & Qt.ControlModifier) && !isDragging
                    && (root.yieldsDragToWindow || insideCircle(mouse.x, mouse.y))) {
                root.clicked();
            }
            isDragging = false;
        }
    }

    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Space) {
            return;
        }
        if (event.key !== Qt.Key_Space && (event.modifiers & Qt.ControlModifier)) {
            event.accepted = root.hasMenu;
            if (root.hasMenu) {
                root.menuRequested();
            }
            return;
        }
        event.accepted = true;
        root.clicked();
    }

    FocusRing {
        shown: root.activeFocus
        controlRadius: root.size / 2
    }
}
