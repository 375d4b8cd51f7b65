import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// A compact, warning-edged notice: a title, an optional message and up to two
// small buttons. It never hides itself; its owner removes it, as a rule from
// onDismiss. A button shows only when both its title and its handler were
// given: set hasAction / hasDismiss when handling actionTriggered /
// dismissed.
Rectangle {
    id: root

    property string title
    property string message
    property string actionTitle
    property string dismissTitle
    property bool hasAction: false
    property bool hasDismiss: false

    readonly property bool showsAction: actionTitle !== "" && hasAction
    readonly property bool showsDismiss: dismissTitle !== "" && hasDismiss

    signal actionTriggered()
    signal dismissed()

    implicitWidth: Math.min(column.implicitWidth, 448) + 32
    implicitHeight: column.implicitHeight + 24
    radius: 18
    color: Qt.rgba(Tokens.surface.r, Tokens.surface.g, Tokens.surface.b, 0.95)
    border.width: 1
    border.color: Qt.rgba(Tokens.warning.r, Tokens.warning.g, Tokens.warning.b, 0.4)
    antialiasing: true

    Accessible.role: Accessible.AlertMessage
    Accessible.name: title

    SoftShadow {
        radius: root.radius
        blur: 12
        offsetY: 8
        shadowOpacity: 0.4
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.topMargin: 12
        width: Math.min(root.width - 32, 448)
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                objectName: "noticeTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.font("Geist", 14, Font.Medium)
                color: Tokens.textPrimary
            }

            Text {
                objectName: "noticeMessage"
                visible: root.message !== ""
                Layout.fillWidth: true
                text: root.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.font("Geist", 12, Font.Normal)
                color: Tokens.textMuted
            }
        }

        Row {
            objectName: "noticeButtons"
            visible: root.showsAction || root.showsDismiss
            spacing: 8

            WebButton {
                objectName: "noticeAction"
                visible: root.showsAction
                title: root.actionTitle
                variant: "secondary"
                size: "sm"
                onClicked: root.actionTriggered()
            }

            WebButton {
                objectName: "noticeDismiss"
                visible: root.showsDismiss
                title: root.dismissTitle
                variant: "ghost"
                size: "sm"
                onClicked: root.dismissed()
            }
        }
    }
}
