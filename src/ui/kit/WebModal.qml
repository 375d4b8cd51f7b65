import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Plendix.Kit

// The dialog: a dimmed backdrop over its whole parent and, centred on it, a
// panel with title, optional description, close button, a scrolling body and
// an optional footer row. Clicking the backdrop or the close button only asks
// to close; the owner decides. Owners show it through a Loader, so every
// opening starts fresh. Return runs the footer button marked isDefaultAction;
// Escape runs the one marked isCancelAction, or asks to close when there is
// none. The keyboard stays inside the top-most modal and goes back to what
// opened it when it closes, so only the top-most one hears these keys.
FocusScope {
    id: root

    property string title
    property string description
    property string size: "md"
    // The body, in a column as wide as the panel's content; children that set
    // Layout.fillWidth take that whole width.
    default property alias content: body.data
    property alias footer: footerRow.data

    readonly property real panelWidth: WebStyle.modalWidth(size)
    readonly property real maximumHeight: Math.max(height - 48, 200)

    signal closeRequested()

    anchors.fill: parent
    focus: true
    opacity: 0
    Component.onCompleted: {
        opacity = 1
        forceActiveFocus()
    }
    Behavior on opacity { NumberAnimation { duration: Tokens.durationBase; easing.type: Easing.OutQuad } }

    // The footer button marked with the flag, enabled or not.
    function markedButton(flag: string): Item {
        for (let index = 0; index < footerRow.children.length; ++index) {
            const child = footerRow.children[index]
            if (child[flag] === true)
                return child
        }
        return null
    }

    function footerButton(flag: string): Item {
        const button = markedButton(flag)
        return button !== null && button.enabled ? button : null
    }

    Keys.onReturnPressed: event => activateFooter("isDefaultAction", event)
    Keys.onEnterPressed: event => activateFooter("isDefaultAction", event)
    // A cancel button that is disabled (a request is running) holds Escape
    // back too.
    Keys.onEscapePressed: event => {
        if (markedButton("isCancelAction") === null)
            root.closeRequested()
        else
            activateFooter("isCancelAction", event)
        event.accepted = true
    }

    function activateFooter(flag: string, event: KeyEvent): bool {
        const button = footerButton(flag)
        event.accepted = button !== null
        if (button)
            button.activate()
        return button !== null
    }

    FocusTrap {}

    Rectangle {
        objectName: "backdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        Accessible.ignored: true

        MouseArea {
            anchors.fill: parent
            onClicked: root.closeRequested()
        }
    }

    Rectangle {
        id: panel
        objectName: "panel"
        anchors.centerIn: parent
        width: root.panelWidth
        height: Math.min(column.implicitHeight + 48, root.maximumHeight)
        radius: Tokens.radiusPanel
        color: Tokens.surface
        antialiasing: true

        SoftShadow {
            radius: panel.radius
            blur: 32
            offsetY: 16
            shadowOpacity: 0.45
        }

        // Clicks inside the panel stay there.
        MouseArea {
            anchors.fill: parent
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                spacing: 16

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 4

                    Text {
                        objectName: "title"
                        Layout.fillWidth: true
                        text: root.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Tokens.font("Bricolage Grotesque", 18, Font.DemiBold)
                        color: Tokens.textPrimary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }

                    Text {
                        objectName: "description"
                        visible: root.description !== ""
                        Layout.fillWidth: true
                        text: root.description
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Tokens.font("Geist", 14, Font.Normal)
                        color: Tokens.textMuted
                    }
                }

                WebIconButton {
                    objectName: "closeButton"
                    Layout.alignment: Qt.AlignTop
                    label: Localization.text("kit.close")
                    systemImage: "xmark"
                    shape: "circle"
                    size: "sm"
                    tone: "neutral"
                    onClicked: root.closeRequested()
                }
            }

            Flickable {
                id: scroller
                objectName: "body"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: body.implicitHeight
                contentWidth: width
                contentHeight: body.implicitHeight
                clip: true
                // Bounces only when there is something to scroll.
                boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
                // A body that scrolls says so: its bar stays shown, in the
                // panel's right margin beside the body, never over the edge
                // of a field or a button, whose clicks it would take.
                ScrollBar.vertical: ScrollBar {
                    objectName: "bodyScrollBar"
                    parent: panel
                    x: column.x + column.width + (panel.width - column.x - column.width - width) / 2
                    y: column.y + scroller.y
                    height: scroller.height
                    policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                ColumnLayout {
                    id: body
                    width: scroller.width
                    spacing: 0
                }
            }

            // Fades the body's last visible line while more lies below it.
            Rectangle {
                objectName: "moreBelow"
                Layout.fillWidth: true
                Layout.preferredHeight: 0
                visible: scroller.contentHeight - scroller.contentY - scroller.height > 1
                z: 1

                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.top
                    height: 32
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(Tokens.surface.r, Tokens.surface.g, Tokens.surface.b, 0) }
                        GradientStop { position: 1; color: Tokens.surface }
                    }
                }
            }

            Item {
                objectName: "footer"
                visible: footerRow.children.length > 0
                Layout.fillWidth: true
                Layout.topMargin: 24
                implicitHeight: footerRow.implicitHeight

                Row {
                    id: footerRow
                    anchors.right: parent.right
                    spacing: 8
                }
            }
        }

        InsetHairline {
            radius: panel.radius
        }
    }
}
