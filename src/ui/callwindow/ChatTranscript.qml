pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Plendix.Kit
import Plendix.CallWindow

// The chat's lines, built only as they scroll into view: a day divider where
// the day changes, then the line, with the avatar and name left out while one
// author keeps writing.
ListView {
    id: root

    function scrollToEnd() {
        const from = contentY
        positionViewAtEnd()
        const to = contentY
        if (Math.abs(to - from) < 0.5)
            return
        contentY = from
        scrollAnimation.from = from
        scrollAnimation.to = to
        scrollAnimation.restart()
    }

    clip: true
    topMargin: 8
    bottomMargin: 8
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    NumberAnimation {
        id: scrollAnimation
        target: root
        property: "contentY"
        duration: 120
        easing.type: Easing.OutQuad
    }

    delegate: Column {
        id: entry

        required property string dayHeading
        required property bool isGrouped
        required property string authorName
        required property string authorLabel
        required property string timeText
        required property string body
        required property string accessibleLabel

        width: ListView.view.width

        Item {
            objectName: "dayDivider"
            visible: entry.dayHeading !== ""
            width: parent.width
            height: visible ? dayText.implicitHeight + 16 : 0
            Accessible.role: Accessible.StaticText
            Accessible.name: entry.dayHeading

            Rectangle {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: dayText.x - 12 - x
                height: 1
                color: Qt.rgba(1, 1, 1, 0.05)
            }

            CapsLabel {
                id: dayText
                anchors.centerIn: parent
                text: entry.dayHeading
            }

            Rectangle {
                x: dayText.x + dayText.width + 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 16 - x
                height: 1
                color: Qt.rgba(1, 1, 1, 0.05)
            }
        }

        Row {
            objectName: "chatLine"
            x: 16
            width: parent.width - 32
            topPadding: entry.isGrouped ? 4 : 12
            bottomPadding: 4
            spacing: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: entry.accessibleLabel

            Item {
                width: 32
                height: 32

                WebAvatar {
                    visible: !entry.isGrouped
                    name: entry.authorName
                    size: "sm"
                    maxInitials: 2
                }
            }

            Column {
                width: parent.width - 44

                Row {
                    visible: !entry.isGrouped
                    spacing: 8

                    Text {
                        id: author
                        objectName: "authorLabel"
                        width: Math.min(implicitWidth, entry.width - 32 - 44 - 8 - time.implicitWidth)
                        text: entry.authorLabel
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Tokens.font("Geist", 14, Font.Medium)
                        color: "white"
                    }

                    Text {
                        id: time
                        anchors.baseline: author.baseline
                        text: entry.timeText
                        textFormat: Text.PlainText
                        font: Tokens.font("Geist", 12, Font.Normal)
                        color: Tokens.textMuted
                    }
                }

                TextEdit {
                    objectName: "messageBody"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    text: entry.body
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font: Tokens.font("Geist", 14, Font.Normal)
                    color: "white"
                    selectionColor: Tokens.accent
                }
            }
        }
    }
}
