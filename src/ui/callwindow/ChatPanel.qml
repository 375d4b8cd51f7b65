import QtQuick
import Plendix.Kit
import Plendix.Call
import Plendix.CallWindow

// The call's chat beside the call: the transcript with day dividers and
// grouped lines, who is typing, and the composer. While it is on screen the
// chat counts as read. Everything peers wrote is shown as plain text.
Item {
    id: root

    property CallSession session
    property string roomName

    signal closeRequested()

    implicitWidth: 340

    Accessible.role: Accessible.Pane
    Accessible.name: chat.panelLabel

    ChatPanelModel {
        id: chat
        session: root.session
        roomName: root.roomName
        // The first filling is not a new message: nothing scrolls then.
        onMessageCountChanged: if (messageCount > 0 && root.isSettled) scrollSoon.restart()
    }

    property bool isSettled: false

    // Once the new line is laid out.
    Timer {
        id: scrollSoon
        interval: 0
        onTriggered: transcript.scrollToEnd()
    }

    Timer {
        interval: 0
        running: true
        onTriggered: root.isSettled = true
    }

    function comeOnScreen() {
        chat.appear()
        fieldRow.focusField()
    }

    // The panel stays visible in a window that hides, as the main window
    // does while the call shows in the floating panel: only a shown window
    // puts the chat in front of the user.
    readonly property bool isOnScreen: visible && Window.visibility !== Window.Hidden
                                       && Window.visibility !== Window.Minimized

    Component.onCompleted: if (isOnScreen) comeOnScreen()
    Component.onDestruction: chat.disappear()
    onIsOnScreenChanged: isOnScreen ? comeOnScreen() : chat.disappear()

    Item {
        x: -8
        width: parent.width
        height: parent.height
        SoftShadow {
            blur: 32
            shadowOpacity: 0.45
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Tokens.surface
    }

    Column {
        anchors.fill: parent

        Item {
            id: header
            width: parent.width
            height: Math.max(titles.implicitHeight, closeButton.height) + 24

            Column {
                id: titles
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 32 - closeButton.width - 8

                CapsLabel {
                    text: Localization.text("chat.title")
                }

                Text {
                    objectName: "roomName"
                    width: parent.width
                    text: root.roomName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Tokens.font("Geist", 14, Font.Medium)
                    color: "white"
                    Accessible.role: Accessible.Heading
                }
            }

            WebIconButton {
                id: closeButton
                objectName: "closeChat"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                label: Localization.text("chat.close")
                systemImage: "xmark"
                shape: "circle"
                size: "sm"
                tone: "neutral"
                onClicked: root.closeRequested()
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Qt.rgba(1, 1, 1, 0.05)
        }

        Item {
            width: parent.width
            height: parent.height - header.height - 1 - typingLine.height - sendErrorLine.height - composerBand.height

            Text {
                objectName: "emptyChat"
                visible: chat.messageCount === 0
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                text: Localization.text("chat.empty")
                textFormat: Text.PlainText
                font: Tokens.font("Geist", 14, Font.Normal)
                color: Tokens.textMuted
            }

            ChatTranscript {
                id: transcript
                objectName: "transcript"
                visible: chat.messageCount > 0
                anchors.fill: parent
                model: chat.transcript
            }
        }

        Text {
            id: typingLine
            objectName: "typingLine"
            visible: chat.typingText !== ""
            width: parent.width
            height: visible ? implicitHeight : 0
            leftPadding: 16
            rightPadding: 16
            bottomPadding: 6
            text: chat.typingText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Tokens.font("Geist", 12, Font.Normal)
            color: Tokens.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            id: sendErrorLine
            objectName: "sendError"
            visible: chat.sendError !== ""
            width: parent.width
            height: visible ? implicitHeight : 0
            leftPadding: 16
            rightPadding: 16
            bottomPadding: 6
            text: chat.sendError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.font("Geist", 12, Font.Normal)
            color: Tokens.danger
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        Rectangle {
            id: composerBand
            width: parent.width
            height: fieldRow.height + 24 + 1
            color: Tokens.surface

            Rectangle {
                width: parent.width
                height: 1
                color: Qt.rgba(1, 1, 1, 0.05)
            }

            ChatComposer {
                id: fieldRow
                x: 12
                y: 13
                width: parent.width - 24
                model: chat
            }
        }
    }
}
