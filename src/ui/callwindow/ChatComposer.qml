import QtQuick
import QtQuick.Controls.Basic
import Plendix.Kit
import Plendix.CallWindow

// The chat's multi-line field and send button. Return sends; the field grows
// to five lines and scrolls beyond. The draft is cleared the moment it is
// handed over, so a second Return cannot send it twice; a send that fails
// puts it back.
Rectangle {
    id: root

    required property ChatPanelModel model
    readonly property alias draft: field.text
    readonly property real lineHeight: fieldMetrics.height

    function send() {
        if (!model.canSendDraft(field.text))
            return
        const text = field.text
        field.text = ""
        model.send(text)
    }

    function focusField() {
        field.forceActiveFocus()
    }

    Connections {
        target: root.model
        function onSendFailed(draft) {
            field.text = root.model.restoredDraft(draft, field.text)
            field.cursorPosition = field.length
        }
    }

    height: Math.max(sendButton.height, scroller.height) + 16
    radius: 20
    color: Tokens.elevated
    border.width: field.activeFocus ? 2 : 0
    border.color: field.activeFocus ? Tokens.accent : "transparent"
    antialiasing: true

    FontMetrics {
        id: fieldMetrics
        font: field.font
    }

    Flickable {
        id: scroller
        x: 8
        y: 8
        width: parent.width - 16 - sendButton.width - 8
        height: Math.min(field.implicitHeight, 5 * root.lineHeight + field.topPadding + field.bottomPadding)
        contentWidth: width
        contentHeight: field.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        TextArea.flickable: TextArea {
            id: field
            objectName: "composer"
            leftPadding: 8
            rightPadding: 8
            topPadding: 6
            bottomPadding: 6
            background: null
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font: Tokens.font("Geist", 14, Font.Normal)
            color: "white"
            selectionColor: Tokens.accent
            Accessible.name: Localization.text("chat.composerAria")
            onTextChanged: root.model.draftEdited()
            Keys.onReturnPressed: event => {
                if (event.modifiers & Qt.ShiftModifier) {
                    event.accepted = false
                    return
                }
                root.send()
            }

            WebPlaceholder {
                x: field.leftPadding
                y: field.topPadding
                width: field.width - field.leftPadding - field.rightPadding
                text: Localization.text("chat.composerPlaceholder")
                shown: field.text === ""
            }
        }
    }

    WebIconButton {
        id: sendButton
        objectName: "sendMessage"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        label: Localization.text("chat.sendMessage")
        systemImage: "paperplane.fill"
        shape: "circle"
        size: "sm"
        tone: "accent"
        enabled: root.model.canSendDraft(field.text)
        onClicked: root.send()
    }
}
