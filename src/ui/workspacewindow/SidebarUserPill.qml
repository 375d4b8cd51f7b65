import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// The signed-in user at the foot of the sidebar, with the settings and
// sign-out menu.
PlendixMenu {
    id: pill

    property string displayName
    property string email
    property url avatarURL

    signal openSettings()
    signal signOut()

    Layout.fillWidth: true
    implicitHeight: 48
    edge: "above"
    focusRingRadius: 16
    Accessible.name: displayName + ", " + email
    items: [
        { kind: "item", title: Localization.text("workspace.menu.settings"), systemImage: "gearshape",
          action: () => pill.openSettings() },
        { kind: "separator" },
        { kind: "item", title: Localization.text("workspace.menu.signOut"),
          systemImage: "rectangle.portrait.and.arrow.right", destructive: true, action: () => pill.signOut() }
    ]

    Rectangle {
        width: pill.width
        height: 48
        radius: 16
        color: hover.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
        antialiasing: true
        HoverHandler { id: hover }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 10
            WebAvatar {
                name: pill.displayName
                url: pill.avatarURL
                size: "sm"
                status: "online"
                maxInitials: 2
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    objectName: "userPillName"
                    Layout.fillWidth: true
                    text: pill.displayName
                    textFormat: Text.PlainText
                    font: Tokens.font("Geist", 13.5, Font.Medium)
                    color: "white"
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: pill.email
                    textFormat: Text.PlainText
                    font: Tokens.font("Geist", 11, Font.Normal)
                    color: Tokens.textMuted
                    elide: Text.ElideMiddle
                }
            }
            SymbolIcon {
                implicitWidth: 12
                implicitHeight: 12
                name: "chevron.up"
                color: Tokens.textMuted
            }
        }
    }
}
