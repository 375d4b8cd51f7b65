pragma ComponentBehavior: Bound
import QtQuick
import Plendix.Kit
import Plendix.Call
import Plendix.CallWindow
import Plendix.Bubbles

// The floating panel's whole content: the call as one row of bubbles, paged
// four at a time, with the leave button, the two pills and the page arrows
// around the row while the pointer is over the panel.
Item {
    id: root

    property CallSession session
    // Moves and resizes the panel and runs the row's actions; none where the
    // view is shown on its own.
    property FloatingPanelController controller
    property bool startsRevealed: false

    readonly property BubbleClusterModel layout: layoutModel
    readonly property FloatingPills pills: pillsModel
    // The first bubble's status chips make way for a leave button that the
    // panel's width puts over them, while it shows.
    property real firstStatusRowDrop: 0

    BubbleClusterModel {
        id: layoutModel
        session: root.session
        width: root.width
        height: root.height
        startsRevealed: root.startsRevealed
    }

    FloatingPills {
        id: pillsModel
        session: root.session
        onOpenChatRequested: if (root.controller) root.controller.openChat()
        onFullSizeRequested: if (root.controller) root.controller.switchToFullSize()
        onSettingsRequested: tab => { if (root.controller) root.controller.openSettings(tab) }
    }

    HoverHandler {
        onHoveredChanged: layoutModel.setHovered(hovered)
    }

    // The whole panel moves by its background.
    MouseArea {
        objectName: "panelBackground"
        anchors.fill: parent
        property point pressedAt
        onPressed: mouse => {
            pressedAt = mapToGlobal(mouse.x, mouse.y);
            if (root.controller) root.controller.beginDrag();
        }
        onPositionChanged: mouse => {
            const now = mapToGlobal(mouse.x, mouse.y);
            if (root.controller) root.controller.dragBy(Qt.point(now.x - pressedAt.x, now.y - pressedAt.y));
        }
        onReleased: if (root.controller) root.controller.windowDragDidEnd()
    }

    Row {
        objectName: "bubbleRow"
        x: layoutModel.rowStart
        y: layoutModel.rowTop
        height: layoutModel.tileSize
        spacing: layoutModel.gap

        Repeater {
            model: layoutModel.tiles

            delegate: FloatingBubble {
                required property int index
                session: root.session
                statusRowDrop: index === 0 ? root.firstStatusRowDrop : 0
                size: layoutModel.tileSize
                onOpenShare: shareId => { if (root.controller) root.controller.openShare(shareId) }
                onNeedsFullSize: { if (root.controller) root.controller.switchToFullSize() }
            }
        }
    }

    ReconnectingBanner {
        objectName: "reconnectingBanner"
        visible: layoutModel.status === BubbleClusterModel.Status.reconnecting
        anchors.horizontalCenter: parent.horizontalCenter
        y: 14
        isRejoining: layoutModel.isRejoining
    }

    SameRoomNotice {
        objectName: "sameRoomNotice"
        // The notice hides itself without a warning; the banner outranks it.
        visible: layoutModel.status === BubbleClusterModel.Status.sameRoomNotice
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 28)
        session: root.session
        isCompact: true
    }

    Item {
        objectName: "chrome"
        anchors.fill: parent
        opacity: layoutModel.isHovered ? 1 : 0
        enabled: layoutModel.isHovered
        Behavior on opacity { NumberAnimation { duration: layoutModel.chromeLinger; easing.type: Easing.OutQuad } }

        // The controls exist only while mounted.
        Repeater {
            model: layoutModel.isChromeMounted ? 1 : 0

            delegate: Item {
                width: root.width
                height: root.height

                // Undone with the controls, when they unmount.
                Binding {
                    target: root
                    property: "firstStatusRowDrop"
                    value: layoutModel.isHovered ? layoutModel.statusRowDrop(leaveButton.place, leaveButton.width) : 0
                }

                GlassControlButton {
                    id: leaveButton
                    objectName: "leaveButton"
                    // Read again on every layout change, which the width also signals.
                    readonly property point place: layoutModel.width >= 0
                        ? layoutModel.leavePlace(width, topPill.width, bottomPill.width, bottomPill.height)
                        : Qt.point(0, 0)
                    x: place.x
                    y: place.y
                    icon: "endCall"
                    label: Localization.text("floating.leaveCall")
                    size: 42
                    isDanger: true
                    isSquare: true
                    onClicked: if (root.controller) root.controller.leave()
                }

                FloatingTopPill {
                    id: topPill
                    objectName: "topPill"
                    pills: pillsModel
                    anchors.right: parent.right
                    anchors.rightMargin: layoutModel.width >= 0 ? layoutModel.topPillMargin(leaveButton.width, width) : 0
                    y: 14
                }

                GlassPill {
                    objectName: "pager"
                    visible: layoutModel.maximumOffset >= 1
                    anchors.right: parent.right
                    anchors.rightMargin: layoutModel.pagerRight
                    y: layoutModel.pagerTop
                    padding: 4
                    gap: 2

                    GlassControlButton {
                        objectName: "previousPage"
                        icon: "arrowLeft"
                        label: Localization.text("workspace.overview.previousPage")
                        size: 28
                        enabled: layoutModel.canGoBack
                        onClicked: layoutModel.previousPage()
                    }

                    GlassControlButton {
                        objectName: "nextPage"
                        icon: "arrowRight"
                        label: Localization.text("workspace.overview.nextPage")
                        size: 28
                        enabled: layoutModel.canGoForward
                        onClicked: layoutModel.nextPage()
                    }
                }

                FloatingBottomPill {
                    id: bottomPill
                    objectName: "bottomPill"
                    pills: pillsModel
                    // Read again on every layout change, which the width also signals.
                    x: layoutModel.width >= 0 ? layoutModel.bottomPillX(width, leaveButton.width) : 0
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: layoutModel.bottomPillMargin
                }
            }
        }
    }

    // Resizing by hand at the panel's edges and corners.
    Repeater {
        model: [
            { edges: Qt.LeftEdge, cursor: Qt.SizeHorCursor },
            { edges: Qt.RightEdge, cursor: Qt.SizeHorCursor },
            { edges: Qt.TopEdge, cursor: Qt.SizeVerCursor },
            { edges: Qt.BottomEdge, cursor: Qt.SizeVerCursor },
            { edges: Qt.TopEdge | Qt.LeftEdge, cursor: Qt.SizeFDiagCursor },
            { edges: Qt.BottomEdge | Qt.RightEdge, cursor: Qt.SizeFDiagCursor },
            { edges: Qt.TopEdge | Qt.RightEdge, cursor: Qt.SizeBDiagCursor },
            { edges: Qt.BottomEdge | Qt.LeftEdge, cursor: Qt.SizeBDiagCursor }
        ]

        MouseArea {
            required property var modelData
            readonly property int edges: modelData.edges
            readonly property real grip: 6
            property point pressedAt

            x: edges & Qt.RightEdge ? root.width - grip : 0
            y: edges & Qt.BottomEdge ? root.height - grip : 0
            width: edges & (Qt.LeftEdge | Qt.RightEdge) ? grip : root.width
            height: edges & (Qt.TopEdge | Qt.BottomEdge) ? grip : root.height
            cursorShape: modelData.cursor
            onPressed: mouse => {
                pressedAt = mapToGlobal(mouse.x, mouse.y);
                if (root.controller) root.controller.beginLiveResize(edges);
            }
            onPositionChanged: mouse => {
                const now = mapToGlobal(mouse.x, mouse.y);
                if (root.controller) root.controller.resizeLive(Qt.point(now.x - pressedAt.x, now.y - pressedAt.y));
            }
            onReleased: if (root.controller) root.controller.endLiveResize()
        }
    }
}
