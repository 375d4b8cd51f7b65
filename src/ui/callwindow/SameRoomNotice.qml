import QtQuick
import Plendix.Kit
import Plendix.CallWindow

// Tells the user that smart room audio takes others to share their room, and
// offers the one way to say otherwise. Nothing shows without a warning.
NoticeBanner {
    id: root

    property alias session: notice.session
    property alias isCompact: notice.isCompact

    visible: notice.isShown
    title: notice.title
    message: notice.message
    actionTitle: notice.buttonTitle
    hasAction: true
    onActionTriggered: notice.notMyRoom()

    SameRoomNoticeModel {
        id: notice
    }
}
