import QtQuick

// Text lifted off the picture below by a copy of itself in the shadow colour,
// one point lower, as Text.Raised draws it. Qt 6.4 draws a styled Text's
// glyphs as plain coverage masks, and a colour emoji glyph overruns that mask
// (a heap overflow on the render thread), so text that can hold anyone's
// emoji is never styled: the copy beneath is an ordinary Text.
Text {
    id: label

    property color shadowColor: Qt.rgba(0, 0, 0, 0.5)

    textFormat: Text.PlainText

    Text {
        z: -1
        y: 1
        width: label.width
        height: label.height
        text: label.text
        textFormat: label.textFormat
        font: label.font
        color: label.shadowColor
        horizontalAlignment: label.horizontalAlignment
        verticalAlignment: label.verticalAlignment
        wrapMode: label.wrapMode
        maximumLineCount: label.maximumLineCount
        elide: label.elide
        lineHeight: label.lineHeight
        lineHeightMode: label.lineHeightMode
        Accessible.ignored: true
    }
}
