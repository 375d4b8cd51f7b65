import QtQuick
import Plendix.Kit

// A small muted heading in capitals with a little letter spacing.
Text {
    readonly property font baseFont: Tokens.font("Geist", 12, Font.Normal)

    textFormat: Text.PlainText
    font.family: baseFont.family
    font.pixelSize: baseFont.pixelSize
    font.weight: baseFont.weight
    font.letterSpacing: 0.6
    font.capitalization: Font.AllUppercase
    color: Tokens.textMuted
}
