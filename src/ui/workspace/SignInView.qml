import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plendix.Service
import Plendix.WorkspaceWindow

// The content of the main window while nobody is signed in: one centred card.
Rectangle {
    id: view

    required property AuthSession session
    required property var l

    function tr(key) {
        return view.l.revision, view.l.text(key)
    }

    color: "#0F1115"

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
        color: "#171A21"
        border.color: Qt.rgba(1, 1, 1, 0.05)

        ColumnLayout {
            id: content
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 24

            Image {
                source: "qrc:/qt/qml/Plendix/WorkspaceWindow/images/BrandLockup.svg"
                sourceSize.height: 40
                Layout.preferredHeight: 40
                Layout.preferredWidth: 40 * 6.886633323526528
                fillMode: Image.PreserveAspectFit
                Accessible.name: "plendix"
            }

            ColumnLayout {
                spacing: 4
                Text {
                    text: view.tr("auth.login.title")
                    font.family: "Bricolage Grotesque"
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                    color: "#FFFFFF"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.Heading
                }
                Text {
                    text: view.tr("auth.login.subtitle")
                    font.family: "Geist"
                    font.pixelSize: 14
                    color: "#7B8494"
                    textFormat: Text.PlainText
                }
            }

            ColumnLayout {
                spacing: 16
                Layout.fillWidth: true

                Label {
                    text: view.tr("auth.login.email")
                    color: "#FFFFFF"
                }
                TextField {
                    id: emailField
                    objectName: "emailField"
                    Layout.fillWidth: true
                    text: form.email
                    onTextEdited: form.email = text
                    enabled: !view.session.isSigningIn
                    focus: true
                    onAccepted: form.submit()
                    Component.onCompleted: forceActiveFocus()
                }
                Label {
                    text: view.tr("auth.login.password")
                    color: "#FFFFFF"
                }
                TextField {
                    id: passwordField
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    text: form.password
                    onTextEdited: form.password = text
                    enabled: !view.session.isSigningIn
                    onAccepted: form.submit()
                }
                Text {
                    objectName: "passwordError"
                    visible: view.session.signInErrorText.length > 0
                    text: view.session.signInErrorText
                    textFormat: Text.PlainText
                    color: "#FF6B6B"
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "submitButton"
                    Layout.fillWidth: true
                    text: view.tr("auth.login.submit")
                    enabled: form.canSubmit
                    onClicked: form.submit()
                }
            }

            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Text {
                    objectName: "forgotPasswordLink"
                    Layout.alignment: Qt.AlignHCenter
                    text: view.tr("auth.login.forgotPassword")
                    textFormat: Text.PlainText
                    color: "#6E7CFF"
                    font.pixelSize: 14
                    TapHandler { onTapped: form.open(form.forgotPasswordURL) }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 4
                    Text {
                        text: view.tr("auth.login.noAccount")
                        textFormat: Text.PlainText
                        color: "#7B8494"
                        font.pixelSize: 14
                    }
                    Text {
                        objectName: "createAccountLink"
                        text: view.tr("auth.login.createAccount")
                        textFormat: Text.PlainText
                        color: "#6E7CFF"
                        font.pixelSize: 14
                        TapHandler { onTapped: form.open(form.createAccountURL) }
                    }
                }
            }
        }
    }
}
