import QtQuick
import Plendix.Kit
import Plendix.Call
import Plendix.ShareStage

// The column of the call's participants beside the share stage, in roster
// order, scrolling without a visible bar when it is taller than the rail.
// Each entry is made from `bubble` with the rail model's roles.
Item {
    id: rail

    property CallSession session
    // A participant's bubble, bubbleSize points across, with its interaction;
    // its required properties are named after BubbleFieldModel's roles.
    property Component bubble

    readonly property alias entryCount: entries.count
    readonly property real bubbleSize: rail.railModel.bubbleSize

    readonly property BubbleFieldModel railModel: BubbleFieldModel {
        session: rail.session
    }

    // A list rather than a column, so that only the bubbles in sight are
    // made: a call of hundreds would otherwise hold a bubble for everyone.
    ListView {
        id: entries
        objectName: "railScroller"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Math.min(rail.height, contentHeight)
        leftMargin: Math.max(0, (width - rail.bubbleSize) / 2)
        spacing: 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        model: rail.railModel.entries
        delegate: rail.bubble
        header: Item {
            height: 30
        }
        footer: Item {
            height: 20
        }

        Accessible.role: Accessible.List
        Accessible.name: Localization.text("room.stage.participants")
    }
}
