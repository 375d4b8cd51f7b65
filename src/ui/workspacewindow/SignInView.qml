import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.Service
import Plendix.WorkspaceWindow

// The content of the main window while nobody is signed in: one centred card.
Rectangle {
    id: view

    required property AuthSession session
    // Someone signed in on this computer before: greeted as coming back.
    property bool isReturning: true

    color: Tokens.bg

    SignInForm {
        id: form
        session: view.session
    }

    Rectangle {
        id: card
        objectName: "signInCard"
        anchors.centerIn: parent
        width: 448
        height: content.implicitHeight + 40
        radius: 20
        color: Tokens.surface
        border.color: Qt.rgba(1, 1, 1, 0.05)
        antialiasing: true

        ColumnLayout {
            id: content
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 24

            Image {
                source: "image://bundled/qt/qml/Plendix/WorkspaceWindow/images/BrandLockup.svg"
                sourceSize.height: 80
                Layout.preferredHeight: 40
                Layout.preferredWidth: 40 * 6.886633323526528
                fillMode: Image.PreserveAspectFit
                Accessible.role: Accessible.Graphic
                Accessible.name: "plendix"
            }

            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Text {
                    objectName: "signInTitle"
                    text: Localization.text(view.isReturning ? "auth.login.title" : "auth.login.titleFirstTime")
                    textFormat: Text.PlainText
                    font: Tokens.font("Bricolage Grotesque", 24, Font.DemiBold)
                    color: Tokens.textPrimary
                    Accessible.role: Accessible.Heading
                }
                Text {
                    text: Localization.text("auth.login.subtitle")
                    textFormat: Text.PlainText
                    font: Tokens.font("Geist", 14, Font.Normal)
                    color: Tokens.textMuted
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                // Signed out by the service, not by the user: say so, or the
                // sign-in screen would seem to appear for no reason.
                Text {
                    objectName: "sessionEndedNotice"
                    visible: view.session.wasRefused
                    text: Localization.text("auth.login.sessionEnded")
                    textFormat: Text.PlainText
                    font: Tokens.font("Geist", 14, Font.Medium)
                    color: Tokens.warning
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }

            ColumnLayout {
                spacing: 16
                Layout.fillWidth: true

                WebInput {
                    objectName: "emailField"
                    Layout.fillWidth: true
                    label: Localization.text("auth.login.email")
                    text: form.email
                    onTextChanged: form.email = text
                    focusedOnAppear: true
                    enabled: !view.session.isSigningIn
                    onSubmitted: form.submit()
                }
                WebInput {
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    label: Localization.text("auth.login.password")
                    text: form.password
                    onTextChanged: form.password = text
                    isSecure: true
                    errorText: view.session.signInErrorText
                    enabled: !view.session.isSigningIn
                    onSubmitted: form.submit()
                }
                WebButton {
                    objectName: "submitButton"
                    title: Localization.text("auth.login.submit")
                    variant: "primary"
                    size: "md"
                    fillsWidth: true
                    isLoading: view.session.isSigningIn
                    enabled: form.canSubmit
                    onClicked: form.submit()
                }
            }

            ColumnLayout {
                spacing: 8
                Layout.alignment: Qt.AlignHCenter
                SignInLink {
                    objectName: "forgotPasswordLink"
                    Layout.alignment: Qt.AlignHCenter
                    text: Localization.text("auth.login.forgotPassword")
                    onActivated: form.open(form.forgotPasswordURL)
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 4
                    Text {
                        text: Localization.text("auth.login.noAccount")
                        textFormat: Text.PlainText
                        font: Tokens.font("Geist", 14, Font.Normal)
                        color: Tokens.textMuted
                    }
                    SignInLink {
                        objectName: "createAccountLink"
                        text: Localization.text("auth.login.createAccount")
                        onActivated: form.open(form.createAccountURL)
                    }
                }
            }
        }
    }

    // A link under the form: reached with Tab, opened with a click, Return or
    // Space; Return on a link opens it rather than signing in.
    component SignInLink: Text {
        id: link

        signal activated()

        textFormat: Text.PlainText
        font: Tokens.font("Geist", 14, Font.Normal)
        color: Tokens.accent
        activeFocusOnTab: true
        Accessible.role: Accessible.Link
        Accessible.name: text
        Accessible.onPressAction: link.activated()
        Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
        Keys.onReturnPressed: link.activated()
        Keys.onEnterPressed: link.activated()
        Keys.onSpacePressed: link.activated()
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: link.activated() }

        FocusRing {
            shown: link.activeFocus
            controlRadius: 4
        }
    }

    // Return anywhere on the screen is the default action.
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: form.submit()
    }
}
