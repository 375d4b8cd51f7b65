pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Plendix.Kit
import Plendix.SettingsWindow

// A grid of 16:9 background tiles: the presets, the user's own picture when
// there is one, then the upload tile. Keeps no state: the tile whose source
// is `selectedSource` is drawn selected, and clicks are reported.
Item {
    id: root

    required property BackgroundTileListModel tiles
    property string selectedSource
    property int customImageRevision
    property int columns: 4
    property real spacing: 8

    readonly property real tileWidth: Math.max(10, (width - (columns - 1) * spacing) / columns)
    readonly property real tileHeight: tileWidth * 9 / 16

    signal pickPreset(string source)
    signal upload()

    implicitWidth: 4 * 96 + 3 * spacing
    implicitHeight: grid.implicitHeight

    Grid {
        id: grid
        width: root.width
        columns: root.columns
        columnSpacing: root.spacing
        rowSpacing: root.spacing

        Repeater {
            model: root.tiles

            Item {
                id: tile
                required property string source
                required property string label
                readonly property bool isSelected: source === root.selectedSource

                objectName: "tile-" + source
                width: root.tileWidth
                height: root.tileHeight

                Accessible.role: Accessible.Button
                Accessible.name: label
                Accessible.selected: isSelected
                Accessible.onPressAction: root.pickPreset(tile.source)

                Rectangle {
                    anchors.fill: parent
                    radius: 6
                    color: Tokens.elevated
                    antialiasing: true
                }

                BackgroundThumbnail {
                    objectName: "thumbnail"
                    anchors.fill: parent
                    source: tile.source
                    revision: root.customImageRevision
                    radius: 6
                }

                // The band's top corners lie outside the clip; its bottom
                // ones follow the tile's.
                Item {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: caption.implicitHeight + 8
                    clip: true

                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: parent.height + 6
                        radius: 6
                        color: Qt.rgba(0, 0, 0, 0.55)
                        antialiasing: true
                    }

                    Text {
                        id: caption
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        text: tile.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Tokens.font("Geist", 11, Font.Medium)
                        color: "white"
                    }
                }

                Rectangle {
                    objectName: "tileBorder"
                    anchors.fill: parent
                    radius: 6
                    color: "transparent"
                    border.width: tile.isSelected ? 2 : 1
                    border.color: tile.isSelected ? Tokens.accent : Qt.rgba(1, 1, 1, 0.1)
                    antialiasing: true
                }

                Rectangle {
                    objectName: "selectedBadge"
                    visible: tile.isSelected
                    x: 4
                    y: 4
                    width: 15
                    height: 15
                    radius: width / 2
                    color: Tokens.accent
                    antialiasing: true

                    SymbolIcon {
                        anchors.centerIn: parent
                        width: 9
                        height: 9
                        name: "checkmark"
                        color: "white"
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.pickPreset(tile.source)
                }
            }
        }

        Item {
            id: uploadTile
            objectName: "uploadTile"
            width: root.tileWidth
            height: root.tileHeight

            Accessible.role: Accessible.Button
            Accessible.name: uploadCaption.text
            Accessible.onPressAction: root.upload()

            Rectangle {
                anchors.fill: parent
                radius: 6
                color: Tokens.elevated
                antialiasing: true
            }

            Shape {
                anchors.fill: parent
                antialiasing: true

                ShapePath {
                    id: outline
                    readonly property real r: 6
                    readonly property real inset: 0.5
                    readonly property real w: uploadTile.width - inset
                    readonly property real h: uploadTile.height - inset

                    strokeColor: Qt.rgba(1, 1, 1, 0.15)
                    strokeWidth: 1
                    strokeStyle: ShapePath.DashLine
                    dashPattern: [4, 3]
                    fillColor: "transparent"
                    startX: r
                    startY: inset

                    PathLine { x: outline.w - outline.r; y: outline.inset }
                    PathArc { x: outline.w; y: outline.r; radiusX: outline.r; radiusY: outline.r }
                    PathLine { x: outline.w; y: outline.h - outline.r }
                    PathArc { x: outline.w - outline.r; y: outline.h; radiusX: outline.r; radiusY: outline.r }
                    PathLine { x: outline.r; y: outline.h }
                    PathArc { x: outline.inset; y: outline.h - outline.r; radiusX: outline.r; radiusY: outline.r }
                    PathLine { x: outline.inset; y: outline.r }
                    PathArc { x: outline.r; y: outline.inset; radiusX: outline.r; radiusY: outline.r }
                }
            }

            Column {
                anchors.centerIn: parent
                spacing: 4

                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 16
                    height: 16
                    name: "arrow.up.circle"
                    color: Tokens.textMuted
                }

                Text {
                    id: uploadCaption
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, uploadTile.width - 8)
                    horizontalAlignment: Text.AlignHCenter
                    text: Localization.text("settings.profile.upload")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Tokens.font("Geist", 11, Font.Medium)
                    color: Tokens.textMuted
                }
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.upload()
            }
        }
    }
}
