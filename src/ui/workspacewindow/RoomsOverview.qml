pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plendix.Kit
import Plendix.WorkspaceWindow

// The selected workspace's rooms: a heading, a grid of six cells a page with
// the create card last of all, and a pager while there is more than a page.
Rectangle {
    id: overview

    required property WorkspaceScreenModel screen
    readonly property RoomCellsModel cells: screen.roomCells

    color: Tokens.bg

    ScrollView {
        id: scroller
        objectName: "roomsScroller"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: pagerBar.top
        contentWidth: availableWidth
        // Rows scrolled up end at the pane's top, not under the notices.
        clip: true
        // A page taller than the pane says so with a bar that stays shown.
        ScrollBar.vertical.objectName: "roomsScrollBar"
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 0

            RowLayout {
                id: heading
                Layout.fillWidth: true
                Layout.maximumWidth: fit.gridWidth
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                Layout.topMargin: 32
                Layout.bottomMargin: 24
                spacing: 8

                Image {
                    objectName: "roomsWordmark"
                    source: "image://bundled/qt/qml/Plendix/WorkspaceWindow/images/RoomsWordmark.svg"
                    sourceSize.height: 56
                    Layout.preferredHeight: 28
                    Layout.preferredWidth: 28 * 50674 / 10197
                    Accessible.role: Accessible.Heading
                    Accessible.name: Localization.text("workspace.overview.title")
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 16 }
                WebButton {
                    objectName: "joinByLinkButton"
                    title: Localization.text("workspace.overview.linkJoin")
                    systemImage: "link"
                    variant: "secondary"
                    size: "sm"
                    onClicked: overview.screen.isJoiningByLink = true
                }
                WebButton {
                    objectName: "addRoomButton"
                    visible: overview.cells.showsAddRoom && !overview.screen.isLoadingRooms
                    title: Localization.text("workspace.overview.addRoom")
                    systemImage: "plus"
                    variant: "secondary"
                    size: "sm"
                    onClicked: overview.screen.isNamingRoom = true
                }
            }

            // Cards share the width evenly, in more columns before they grow
            // flatter, and the page scrolls only after that.
            RoomGridLayout {
                id: fit
                availableWidth: scroller.availableWidth - grid.Layout.leftMargin - grid.Layout.rightMargin
                // The page's rows stay within the space under the heading, so
                // notices above the rooms never push a row out of sight.
                availableHeight: scroller.availableHeight - heading.height - heading.Layout.topMargin
                                 - heading.Layout.bottomMargin - grid.Layout.bottomMargin
                cellCount: overview.cells.fullestPageCells
                keepsFullShape: overview.cells.showsKnock
            }

            RowLayout {
                objectName: "roomsLoading"
                visible: overview.screen.isLoadingRooms
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                spacing: 10
                Accessible.role: Accessible.StaticText
                Accessible.name: loadingText.text

                BusyIndicator {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    padding: 0
                    running: parent.visible
                }
                Text {
                    id: loadingText
                    text: Localization.text("workspace.overview.loadingRooms")
                    textFormat: Text.PlainText
                    font: Tokens.font("Geist", 14, Font.Normal)
                    color: Tokens.textMuted
                }
            }

            Grid {
                id: grid
                objectName: "roomsGrid"
                visible: !overview.screen.isLoadingRooms
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                Layout.bottomMargin: 16
                columns: fit.columns
                columnSpacing: fit.spacing
                rowSpacing: fit.spacing

                Repeater {
                    id: cellRepeater
                    model: overview.cells
                    delegate: Item {
                        id: cell
                        required property string key
                        required property bool isCreate
                        required property string roomId
                        required property string name
                        required property bool isPinned
                        required property bool isInstant
                        required property bool isLocked
                        required property bool isKnocking
                        required property string lockText
                        required property var occupants
                        required property int overflowCount
                        required property string accessibilityLabel
                        required property var menu
                        objectName: "cell-" + key
                        width: fit.cellWidth
                        height: fit.cellHeight

                        CreateRoomCard {
                            objectName: "createRoomCard"
                            anchors.fill: parent
                            visible: cell.isCreate
                            onActivated: overview.screen.isNamingRoom = true
                        }
                        RoomCard {
                            anchors.fill: parent
                            visible: !cell.isCreate
                            name: cell.name
                            isPinned: cell.isPinned
                            isInstant: cell.isInstant
                            isLocked: cell.isLocked
                            isKnocking: cell.isKnocking
                            lockText: cell.lockText
                            occupants: cell.occupants
                            overflowCount: cell.overflowCount
                            accessibilityLabel: cell.accessibilityLabel
                            menu: cell.menu
                            onActivated: overview.screen.openRoom(cell.roomId)
                            onStopWaiting: overview.screen.stopWaiting()
                            onMenuCommand: command => overview.screen.runMenuCommand(cell.roomId, command)
                        }
                    }
                }
            }
        }
    }

    RowLayout {
        id: pagerBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.bottomMargin: 24
        height: Math.max(24, implicitHeight)
        Item { Layout.fillWidth: true }
        RowLayout {
            objectName: "pager"
            visible: overview.cells.pageCount >= 2
            spacing: 8
            Text {
                objectName: "pageText"
                Layout.rightMargin: 4
                text: Localization.format("kit.pageOfPages", [overview.cells.currentPage + 1, overview.cells.pageCount])
                textFormat: Text.PlainText
                font: Tokens.font("Geist", 12, Font.Normal)
                color: Tokens.textMuted
            }
            WebIconButton {
                objectName: "previousPage"
                label: Localization.text("workspace.overview.previousPage")
                systemImage: "chevron.left"
                shape: "circle"
                size: "sm"
                enabled: overview.cells.canGoBack
                onClicked: overview.cells.previousPage()
            }
            WebIconButton {
                objectName: "nextPage"
                label: Localization.text("workspace.overview.nextPage")
                systemImage: "chevron.right"
                shape: "circle"
                size: "sm"
                enabled: overview.cells.canGoForward
                onClicked: overview.cells.nextPage()
            }
        }
    }
}
