import QtQuick
import Plendix.Kit
import Plendix.ShareStage

// The heading over one group of the share picker's list.
Item {
    id: heading

    required property string titleKey

    implicitHeight: 30

    Text {
        readonly property font baseFont: Tokens.font("Geist", 11, Font.DemiBold)

        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        text: Localization.text(heading.titleKey)
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: baseFont.family
        font.pixelSize: baseFont.pixelSize
        font.weight: baseFont.weight
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.6
        color: Tokens.textMuted
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
