import QtQuick
import Plendix.Shell
import Plendix.WorkspaceWindow

// The main window's workspace screen, which the root view loads when it is
// first shown.
WorkspaceView {
    id: screen

    required property RootViewModel shell

    objectName: "workspaceScreen"
    inputs: screen.shell.workspaceInputs
    isSignInRemembered: screen.shell.isSignInRemembered
    isKeychainNoticeDismissed: screen.shell.isKeychainNoticeDismissed
    onKeychainNoticeDismissed: screen.shell.dismissKeychainNotice()
}
