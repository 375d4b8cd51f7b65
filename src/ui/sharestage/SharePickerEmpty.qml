import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.ShareStage

// What the share picker shows when there is no screen or window to offer.
ColumnLayout {
    spacing: 0

    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 56
        Layout.preferredHeight: 56
        radius: 16
        color: Tokens.elevated

        SymbolIcon {
            anchors.centerIn: parent
            width: 26
            height: 26
            name: "display"
            color: Tokens.textMuted
        }
    }
    Text {
        objectName: "emptyTitle"
        Layout.fillWidth: true
        Layout.topMargin: 16
        horizontalAlignment: Text.AlignHCenter
        text: Localization.text("room.sharePicker.emptyTitle")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Tokens.font("Geist", 15, Font.Medium)
        color: Tokens.textPrimary
    }
    Text {
        Layout.fillWidth: true
        Layout.topMargin: 6
        horizontalAlignment: Text.AlignHCenter
        text: Localization.text("room.sharePicker.emptyHint")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Tokens.font("Geist", 13, Font.Normal)
        color: Tokens.textSecondary
    }
}
