import QtQuick
import QtQuick.Layouts
import Plendix.Kit
import Plendix.Service
import Plendix.SettingsWindow

// The signed-in user's avatar, with upload or replace and remove. Without a
// signed-in user only the title and subtitle show.
WebCard {
    id: root

    required property AuthSession session
    required property AvatarService avatars

    title: Localization.text("settings.profile.title")
    subtitle: Localization.text("settings.profile.subtitle")
    subtitleSize: 14

    ProfileCardModel {
        id: model
        objectName: "profileModel"
        session: root.session
        avatars: root.avatars
    }

    RowLayout {
        visible: model.hasUser
        Layout.fillWidth: true
        spacing: 16

        WebAvatar {
            objectName: "profileAvatar"
            Layout.alignment: Qt.AlignVCenter
            name: model.displayName
            url: model.avatarAddress
            size: "xl"
            maxInitials: 2
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 8

            RowLayout {
                spacing: 8

                WebButton {
                    objectName: "avatarPrimaryButton"
                    title: Localization.text(model.primaryButtonKey)
                    systemImage: "arrow.up.circle"
                    variant: "secondary"
                    size: "sm"
                    isLoading: model.isBusy
                    onClicked: model.pickAvatar()
                }

                WebButton {
                    objectName: "avatarRemoveButton"
                    visible: model.hasAvatar
                    title: Localization.text("settings.profile.remove")
                    systemImage: "trash"
                    variant: "ghost"
                    size: "sm"
                    enabled: !model.isBusy
                    onClicked: model.removeAvatar()
                }
            }

            Text {
                Layout.fillWidth: true
                objectName: "avatarHint"
                text: Localization.format("settings.profile.avatarHint", [model.pictureTypes])
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Tokens.font("Geist", 12, Font.Normal)
                color: Tokens.textMuted
            }
        }
    }

    Text {
        objectName: "profileError"
        visible: model.hasUser && model.errorKey !== ""
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: model.errorKey !== "" ? Localization.text(model.errorKey) : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Tokens.font("Geist", 12, Font.Normal)
        color: Tokens.danger
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
