import QtQuick
import Plendix.Kit

// A person's round picture: the photo when it loads, the monogram beneath it
// (shown while loading, after a failure, or without a photo), and an optional
// presence dot at the bottom-right corner.
Item {
    id: root

    property string name
    property url url
    property string size: "md"
    // "online", "offline", "speaking", "busy"; empty: no dot.
    property string status
    property int maxInitials: 2

    readonly property real diameter: WebStyle.avatarDiameter(size)
    readonly property bool photoShown: photo.loaded

    implicitWidth: diameter
    implicitHeight: diameter

    Accessible.role: Accessible.Graphic
    Accessible.name: name

    Rectangle {
        id: disc
        width: root.diameter
        height: root.diameter
        radius: width / 2
        color: Tokens.elevated
        antialiasing: true

        Text {
            objectName: "monogram"
            anchors.fill: parent
            anchors.leftMargin: 2
            anchors.rightMargin: 2
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: WebStyle.monogram(root.name, root.maxInitials)
            textFormat: Text.PlainText
            font: Tokens.font("Geist", WebStyle.avatarFontSize(root.size), Font.Medium)
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.floor(WebStyle.avatarFontSize(root.size) * 0.7)
            maximumLineCount: 1
            elide: Text.ElideRight
            color: Tokens.textSecondary
            Accessible.ignored: true
        }

        AvatarPhoto {
            id: photo
            objectName: "photo"
            anchors.fill: parent
            source: root.url
        }
    }

    Rectangle {
        objectName: "statusDot"
        visible: root.status !== ""
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: WebStyle.avatarDot(root.size)
        height: width
        radius: width / 2
        color: WebStyle.statusColour(root.status)
        border.width: 2
        border.color: Tokens.bg
        antialiasing: true
    }
}
