pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// Mutually exclusive choices in a capsule; an accent pill slides to the
// chosen one. `items` is a list of {value, title}. Pressing a segment writes
// its value to `selection` (also when it is already chosen) and reports it.
// Tab reaches the control as one stop; the arrow keys choose the segment
// before or after the chosen one.
Rectangle {
    id: root

    property var items: []
    property var selection
    property string accessibilityLabel
    property bool fills: false

    readonly property int selectedIndex: {
        for (let index = 0; index < items.length; ++index) {
            if (items[index].value === selection)
                return index
        }
        return -1
    }

    signal activated(var value)

    implicitWidth: row.implicitWidth + 8
    implicitHeight: Math.max(row.implicitHeight, 0) + 8
    radius: height / 2
    color: Tokens.hover
    antialiasing: true

    Accessible.role: Accessible.PageTabList
    Accessible.name: accessibilityLabel
    // Qt keeps the item holding the keyboard in the Tab chain.
    activeFocusOnTab: items.length > 0 || activeFocus
    Keys.onLeftPressed: step(-1)
    Keys.onRightPressed: step(1)
    Keys.onUpPressed: step(-1)
    Keys.onDownPressed: step(1)

    FocusRing {
        shown: root.activeFocus
        controlRadius: root.radius
    }

    Rectangle {
        id: pill
        objectName: "pill"
        // Read again once the segments exist: itemAt alone is not watched.
        readonly property Item target: root.selectedIndex >= 0 && segments.count > root.selectedIndex
            ? segments.itemAt(root.selectedIndex) : null
        visible: target !== null
        x: target ? row.x + target.x : 0
        y: 4
        width: target ? target.width : 0
        height: target ? target.height : 0
        radius: height / 2
        color: Tokens.accent
        antialiasing: true
        Behavior on x { NumberAnimation { duration: Tokens.durationSegment; easing.type: Easing.OutQuad } }
        Behavior on width { NumberAnimation { duration: Tokens.durationSegment; easing.type: Easing.OutQuad } }
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: root.fills ? parent.right : undefined
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 2

        Repeater {
            id: segments
            model: root.items

            Item {
                id: segment
                required property var modelData
                required property int index
                readonly property bool isSelected: index === root.selectedIndex

                objectName: "segment" + index
                Layout.fillWidth: root.fills
                implicitWidth: title.implicitWidth + 32
                implicitHeight: title.implicitHeight + 12

                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.title
                Accessible.selected: isSelected
                Accessible.onPressAction: root.choose(modelData.value)

                Text {
                    id: title
                    anchors.centerIn: parent
                    text: segment.modelData.title
                    textFormat: Text.PlainText
                    font: Tokens.font("Geist", 14, segment.isSelected ? Font.Medium : Font.Normal)
                    color: segment.isSelected ? Tokens.textPrimary : Tokens.textSecondary
                    Behavior on color { ColorAnimation { duration: Tokens.durationSegment; easing.type: Easing.OutQuad } }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: root.choose(segment.modelData.value)
                }
            }
        }
    }

    function choose(value) {
        selection = value
        activated(value)
    }

    // Moves the choice by one segment, staying at either end; with nothing
    // chosen, the first step chooses an end.
    function step(by: int) {
        if (items.length === 0)
            return
        const from = selectedIndex >= 0 ? selectedIndex : (by > 0 ? -1 : items.length)
        const to = Math.max(0, Math.min(items.length - 1, from + by))
        if (to !== selectedIndex)
            choose(items[to].value)
    }
}
