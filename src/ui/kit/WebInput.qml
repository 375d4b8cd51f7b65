import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// The single-line text field: optional caption, a 40 px field, and one line
// under it, the error when there is one, else the helper. Its ring is red
// while an error shows, whatever the focus, and accent while focused, by
// mouse or keyboard alike.
FocusScope {
    id: root

    property string label
    property string placeholder
    property alias text: input.text
    property string helperText
    property string errorText
    property bool isSecure: false
    property bool isReadOnly: false
    // Takes keyboard focus once it is on screen, without a click.
    property bool focusedOnAppear: false
    // Taking the keyboard selects the text, so that typing or pasting
    // replaces a text filled in for the user.
    property bool selectsAllOnFocus: false

    readonly property bool isFocused: input.activeFocus
    readonly property bool hasError: errorText !== ""

    // Return in the field.
    signal submitted()

    implicitWidth: 280
    implicitHeight: column.implicitHeight
    activeFocusOnTab: !isReadOnly

    function submitFromKeyboard(event: KeyEvent) {
        event.accepted = !isReadOnly
        if (!isReadOnly)
            submitted()
    }

    // Later, so that a text its owner fills in on completion is there.
    Component.onCompleted: {
        if (focusedOnAppear)
            Qt.callLater(input.forceActiveFocus)
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 6

        Text {
            visible: root.label !== ""
            Layout.fillWidth: true
            text: root.label
            textFormat: Text.PlainText
            font: Tokens.font("Geist", 14, Font.Medium)
            color: Tokens.textSecondary
            elide: Text.ElideRight
        }

        Rectangle {
            id: field
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            radius: Tokens.radiusInput
            color: Tokens.elevated
            antialiasing: true

            TextInput {
                id: input
                objectName: "input"
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                verticalAlignment: TextInput.AlignVCenter
                focus: true
                clip: true
                readOnly: root.isReadOnly
                // A read-only field shows its elided copy until it is focused
                // for selecting.
                opacity: root.isReadOnly && !activeFocus ? 0 : 1
                selectByMouse: true
                onActiveFocusChanged: if (activeFocus && root.selectsAllOnFocus) selectAll()
                echoMode: root.isSecure ? TextInput.Password : TextInput.Normal
                font: Tokens.font("Geist", 14, Font.Normal)
                color: Tokens.textPrimary
                selectionColor: Tokens.accent
                selectedTextColor: Tokens.textPrimary
                // Return submits here and goes no further: the dialog around
                // the field would otherwise run its default button as well.
                Keys.onReturnPressed: event => root.submitFromKeyboard(event)
                Keys.onEnterPressed: event => root.submitFromKeyboard(event)

                Accessible.role: root.isReadOnly ? Accessible.StaticText : Accessible.EditableText
                Accessible.name: root.label !== "" ? root.label : root.placeholder
                Accessible.description: root.hasError ? root.errorText : root.helperText
                Accessible.passwordEdit: root.isSecure
                Accessible.readOnly: root.isReadOnly
            }

            Text {
                visible: root.isReadOnly && !input.activeFocus
                anchors.fill: input
                verticalAlignment: Text.AlignVCenter
                text: input.text
                textFormat: Text.PlainText
                font: input.font
                color: input.color
                elide: Text.ElideMiddle
                Accessible.ignored: true
            }

            WebPlaceholder {
                anchors.left: input.left
                anchors.right: input.right
                anchors.verticalCenter: parent.verticalCenter
                text: root.placeholder
                shown: input.text === "" && !root.isReadOnly
            }

            Rectangle {
                objectName: "ring"
                anchors.fill: parent
                radius: parent.radius
                color: "transparent"
                border.color: WebStyle.inputRing(root.hasError, root.isFocused)
                border.width: border.color.a > 0 ? 2 : 0
                antialiasing: true
            }
        }

        Text {
            objectName: "message"
            visible: text !== ""
            Layout.fillWidth: true
            text: root.hasError ? root.errorText : root.helperText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Tokens.font("Geist", 12, Font.Normal)
            color: root.hasError ? Tokens.danger : Tokens.textMuted
        }
    }
}
