import QtQuick
import Plendix.Shell
import Plendix.CallView

// The main window's call screen, which the root view loads when a call is
// first shown.
CallView {
    id: screen

    required property RootViewModel shell

    objectName: "callScreen"
    session: screen.shell.call
    roomName: screen.shell.callRoomName
    canSwitchToFloating: screen.shell.canSwitchToFloating
    onSwitchToFloatingRequested: screen.shell.switchToFloating()
    onSettingsRequested: tab => screen.shell.openSettings(tab)
    onLeaveRequested: screen.shell.leaveCall()
}
