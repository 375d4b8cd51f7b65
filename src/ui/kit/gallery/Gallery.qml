import QtQuick
import QtQuick.Layouts
import Plendix.Kit

// Every control of the kit in the states the design lists, one section at a
// time. The first button of the buttons section sits at (24, 24).
Rectangle {
    id: gallery

    property string section: "buttons"
    readonly property var sections: ["buttons", "fields", "modals", "modalLarge", "avatars", "surfaces", "flow", "symbols"]

    width: 1100
    height: 760
    color: Tokens.bg

    component Caption: Text {
        textFormat: Text.PlainText
        font: Tokens.font("Geist Mono", 12, Font.Normal)
        color: Tokens.textMuted
    }

    Loader {
        x: 24
        y: 24
        width: gallery.width - 48
        // Sections take their own height; the modals fill the page.
        height: gallery.section.startsWith("modal") ? gallery.height - 48 : (item ? item.implicitHeight : 0)
        sourceComponent: {
            switch (gallery.section) {
            case "fields": return fields
            case "modals": return modals
            case "modalLarge": return modalLarge
            case "avatars": return avatars
            case "surfaces": return surfaces
            case "flow": return flow
            case "symbols": return symbols
            default: return buttons
            }
        }
    }

    Component {
        id: buttons

        ColumnLayout {
            spacing: 16

            Repeater {
                model: ["primary", "secondary", "ghost", "danger"]

                RowLayout {
                    id: variantRow
                    required property string modelData
                    spacing: 12

                    WebButton { title: "Small"; variant: variantRow.modelData; size: "sm" }
                    WebButton { title: "Medium"; variant: variantRow.modelData; systemImage: "plus" }
                    WebButton { title: "Large"; variant: variantRow.modelData; size: "lg" }
                    WebButton { title: "Disabled"; variant: variantRow.modelData; enabled: false }
                    WebButton { title: "Loading"; variant: variantRow.modelData; isLoading: true }
                    Caption { text: variantRow.modelData }
                }
            }

            WebButton { title: "Fills the width"; fillsWidth: true; systemImage: "link" }

            RowLayout {
                spacing: 12
                WebIconButton { label: "Close"; systemImage: "xmark"; size: "sm" }
                WebIconButton { label: "Add"; systemImage: "plus"; tone: "accent" }
                WebIconButton { label: "Delete"; systemImage: "trash"; tone: "danger"; size: "lg" }
                WebIconButton { label: "More"; systemImage: "ellipsis"; shape: "square" }
                WebIconButton { label: "Settings"; systemImage: "gearshape"; shape: "square"; size: "lg"; enabled: false }
                Caption { text: "icon buttons: circle, square, tones, disabled" }
            }
        }
    }

    Component {
        id: fields

        GridLayout {
            columns: 2
            columnSpacing: 32
            rowSpacing: 20

            WebInput { Layout.preferredWidth: 360; label: "E-mail"; placeholder: "you@example.com"; helperText: "We send the sign-in link here." }
            WebInput { Layout.preferredWidth: 360; label: "Room name"; text: "x"; errorText: "Names need at least two characters." }
            WebInput { Layout.preferredWidth: 360; label: "Password"; text: "secret words"; isSecure: true }
            WebInput { Layout.preferredWidth: 360; label: "Invite link"; isReadOnly: true
                       text: "https://plendix.example/i/3c1f0a9b7e6d5c4b3a29180716253443" }
            WebInput { Layout.preferredWidth: 360; placeholder: "No caption, placeholder only" }
            WebSelect {
                Layout.preferredWidth: 360
                label: "Microphone"
                helperText: "Used in every call."
                options: [{ value: "a", title: "Built-in microphone" }, { value: "b", title: "USB headset" }]
                selection: "a"
            }
            WebSelect { Layout.preferredWidth: 360; label: "Camera (no match)"; options: [{ value: "a", title: "Front" }]; selection: "z" }
            ColumnLayout {
                spacing: 12
                WebSwitch { label: "On"; isOn: true }
                WebSwitch { label: "Off" }
                WebSwitch { label: "Disabled"; isOn: true; enabled: false }
            }
        }
    }

    component ModalStage: Rectangle {
        id: stage
        property string size
        property int bodyHeight: 60
        property string description
        color: Tokens.surface

        WebModal {
            title: "Modal " + stage.size
            description: stage.description
            size: stage.size

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: stage.bodyHeight
                radius: 12
                color: Tokens.elevated
            }

            footer: [
                WebButton { title: "Cancel"; variant: "ghost"; isCancelAction: true },
                WebButton { title: "Save"; isDefaultAction: true }
            ]
        }
    }

    Component {
        id: modals

        RowLayout {
            spacing: 12
            ModalStage { Layout.preferredWidth: 500; Layout.fillHeight: true; size: "sm" }
            ModalStage { Layout.preferredWidth: 540; Layout.fillHeight: true; size: "md"; bodyHeight: 900
                         description: "A long body scrolls inside the panel; title and footer stay." }
        }
    }

    Component {
        id: modalLarge

        ModalStage { size: "lg"; bodyHeight: 30; description: "The widest panel, as tall as its content." }
    }

    Component {
        id: avatars

        ColumnLayout {
            spacing: 20

            RowLayout {
                spacing: 16
                Repeater {
                    model: ["xs", "sm", "md", "lg", "xl"]
                    WebAvatar { required property string modelData; name: "north room"; size: modelData; status: "online" }
                }
            }
            RowLayout {
                spacing: 16
                Repeater {
                    model: ["online", "offline", "speaking", "busy", ""]
                    WebAvatar { required property string modelData; name: "Ada Lovelace"; size: "lg"; status: modelData }
                }
                WebAvatar { name: "failed photo"; size: "lg"; url: "data:image/png;base64,AAAA" }
                WebAvatar { name: "\u00DFtefan"; size: "lg"; maxInitials: 1 }
                WebAvatar { name: "Maximilian"; size: "xs"; maxInitials: 8 }
            }
        }
    }

    Component {
        id: surfaces

        GridLayout {
            columns: 2
            columnSpacing: 32
            rowSpacing: 20

            RowLayout {
                spacing: 8
                Repeater {
                    model: ["neutral", "accent", "success", "danger", "warning"]
                    WebBadge { required property string modelData; text: modelData; tone: modelData }
                }
            }
            ColumnLayout {
                spacing: 8
                WebSegmentedControl { items: [{ value: 1, title: "Audio" }, { value: 2, title: "Video" }, { value: 3, title: "Effects" }]; selection: 2 }
                WebSegmentedControl { items: [{ value: 1, title: "Audio" }, { value: 2, title: "Video" }]; selection: 9 }
                WebSegmentedControl { Layout.preferredWidth: 400; fills: true; items: [{ value: 1, title: "Day" }, { value: 2, title: "Week" }]; selection: 1 }
            }
            WebCard {
                Layout.preferredWidth: 420
                title: "Profile"
                subtitle: "Your name and picture, as others see them."
                Text { text: "Card content"; color: Tokens.textSecondary; font: Tokens.font("Geist", 14, Font.Normal) }
            }
            WebCard {
                Layout.preferredWidth: 420
                Text { text: "A card without title or subtitle"; color: Tokens.textSecondary; font: Tokens.font("Geist", 14, Font.Normal) }
            }
            NoticeBanner {
                Layout.preferredWidth: 480
                title: "The call ended"
                message: "The host closed the room. You can start it again from its card whenever you like."
                actionTitle: "Rejoin"
                hasAction: true
                dismissTitle: "Dismiss"
                hasDismiss: true
            }
            NoticeBanner { Layout.preferredWidth: 300; title: "Link could not be opened" }
        }
    }

    Component {
        id: flow

        ColumnLayout {
            spacing: 20

            Repeater {
                model: [520, 300, 140]

                ColumnLayout {
                    id: flowSample
                    required property int modelData
                    spacing: 6
                    Caption { text: "width " + flowSample.modelData }
                    Rectangle {
                        implicitWidth: flowSample.modelData
                        implicitHeight: wrap.implicitHeight
                        color: Tokens.surface
                        FlowLayout {
                            id: wrap
                            width: flowSample.modelData
                            spacing: 8
                            Repeater {
                                model: ["Warm", "Cool", "Black and white", "Sepia", "Vivid", "Forest", "Office"]
                                WebBadge { required property string modelData; text: modelData; tone: "accent" }
                            }
                            WebButton { title: "Tall"; size: "lg"; variant: "secondary" }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: symbols

        GridLayout {
            columns: 4
            columnSpacing: 24
            rowSpacing: 14

            Repeater {
                model: WebStyle.symbolNames()

                RowLayout {
                    id: symbolRow
                    required property string modelData
                    spacing: 8
                    SymbolIcon { Layout.preferredWidth: 20; Layout.preferredHeight: 20; name: symbolRow.modelData; color: Tokens.textPrimary }
                    Caption { text: symbolRow.modelData }
                }
            }
        }
    }
}
