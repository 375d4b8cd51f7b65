import QtQuick
import Plendix.Kit
import Plendix.Bubbles

// The face of a bubble without live video: the person's colour as a lit
// sphere, with their avatar picture over it or, while it loads, when it
// fails and when there is none, the first letter of their name.
Item {
    id: fallback

    property string displayName
    // Empty: no picture, the monogram alone.
    property url avatarURL
    property real hue
    // The bubble's outer diameter, which scales the light and the letter.
    property real size: width

    BubbleGradient {
        objectName: "fallbackFill"
        anchors.fill: parent
        kind: "fill"
        diameter: fallback.size
        hue: fallback.hue
    }

    Text {
        objectName: "monogram"
        anchors.fill: parent
        visible: !photo.loaded
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: BubbleStyle.monogram(fallback.displayName)
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: Math.max(1, fallback.size * 0.42)
        font.weight: Font.DemiBold
        fontSizeMode: Text.Fit
        minimumPixelSize: Math.max(1, fallback.size * 0.21)
        maximumLineCount: 1
        Accessible.ignored: true
    }

    AvatarPhoto {
        id: photo
        objectName: "avatarPhoto"
        anchors.fill: parent
        source: fallback.avatarURL
    }
}
