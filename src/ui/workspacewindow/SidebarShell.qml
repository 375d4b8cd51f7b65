import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// The sidebar column: a title bar (with a back button while one is given), a
// scrolling body between two hairlines, and a footer.
Rectangle {
    id: shell

    property string title
    property bool hasBack: false
    property string backLabel
    default property alias content: body.data
    property alias footer: footerColumn.data

    signal back()

    implicitWidth: 220
    color: Tokens.surface
    Accessible.role: Accessible.Pane
    Accessible.name: title

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 8

            WebIconButton {
                objectName: "sidebarBack"
                visible: shell.hasBack
                Layout.leftMargin: -4
                label: shell.backLabel
                systemImage: "chevron.left"
                shape: "square"
                size: "sm"
                onClicked: shell.back()
            }
            Text {
                objectName: "sidebarTitle"
                Layout.fillWidth: true
                text: shell.title.toUpperCase()
                textFormat: Text.PlainText
                font: {
                    const tracked = Tokens.font("Geist", 11, Font.Medium)
                    tracked.letterSpacing = 0.88
                    return tracked
                }
                color: Tokens.textMuted
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.05) }
        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: body.implicitHeight + 16
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: body
                x: 8
                y: 8
                width: scroller.width - 16
                spacing: 0
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.05) }
        ColumnLayout {
            id: footerColumn
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 4
        }
    }

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Qt.rgba(1, 1, 1, 0.05)
    }
}
