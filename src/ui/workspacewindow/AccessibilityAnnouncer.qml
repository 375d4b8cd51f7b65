pragma ComponentBehavior: Bound
import QtQuick

// Speaks a short text through the screen reader, drawing nothing. Qt 6.4
// sends no announcement over AT-SPI, and Orca speaks a changed name only on
// the object that has the focus; what it does speak is an object of the
// notification role as it starts showing. Each announcement is therefore a
// fresh such object that appears with the text as its name.
Item {
    id: announcer

    property string spoken
    property int count: 0

    function announce(text: string) {
        spoken = text
        count += 1
    }

    width: 1
    height: 1

    Repeater {
        model: announcer.count > 0 ? [announcer.count] : []

        Item {
            id: note
            objectName: "announcement"
            width: 1
            height: 1
            // Shown only once it hangs in the window, so that appearing is a
            // change the accessibility bridge reports.
            visible: false
            Accessible.role: Accessible.Notification
            Accessible.name: announcer.spoken

            Timer {
                interval: 0
                running: true
                onTriggered: note.visible = true
            }
        }
    }
}
