pragma ComponentBehavior: Bound
import QtQuick
import Plendix.Kit

// The seven reactions of a call, in their fixed order, as a glass capsule of
// buttons; the call dock and the floating panel offer the same set.
GlassPill {
    id: root

    signal chosen(string emoji)

    padding: 6
    gap: 4

    Repeater {
        model: ["👍", "👏", "🎉", "❤️", "🔥", "😂", "🙌"]

        delegate: Item {
            id: emojiButton

            required property string modelData

            objectName: "emoji:" + modelData
            width: 32
            height: 32
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: modelData
            Accessible.onPressAction: root.chosen(emojiButton.modelData)
            Keys.onSpacePressed: root.chosen(emojiButton.modelData)
            Keys.onReturnPressed: root.chosen(emojiButton.modelData)

            Text {
                anchors.centerIn: parent
                text: emojiButton.modelData
                textFormat: Text.PlainText
                // The kit's font puts the colour emoji font before the system's
                // fallbacks, whose heart and faces are black outlines.
                font: Tokens.font("Geist", 18, Font.Normal)
            }

            MouseArea {
                anchors.fill: parent
                onClicked: root.chosen(emojiButton.modelData)
            }
        }
    }
}
