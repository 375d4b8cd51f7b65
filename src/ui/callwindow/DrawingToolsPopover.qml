pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Plendix.Kit
import Plendix.Call
import Plendix.CallWindow

// The colour, line width and clearing of the user's next strokes, shown
// above the dock's draw control while the user draws over a share.
GlassPopover {
    id: root

    property CallSession session

    signal closeRequested()

    DrawingToolsModel {
        id: tools
        session: root.session
        onCloseRequested: root.closeRequested()
    }

    Column {
        spacing: 10

        Row {
            id: colourRow
            spacing: 6

            Repeater {
                model: tools.swatches

                delegate: Item {
                    id: swatch

                    required property var modelData
                    required property int index

                    objectName: "swatch" + index
                    width: 24
                    height: 24
                    activeFocusOnTab: true

                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: modelData.isChosen
                    Accessible.onPressAction: tools.chooseHue(swatch.modelData.hue)
                    Keys.onSpacePressed: tools.chooseHue(swatch.modelData.hue)
                    Keys.onReturnPressed: tools.chooseHue(swatch.modelData.hue)

                    Rectangle {
                        visible: swatch.index > 0
                        anchors.fill: parent
                        radius: width / 2
                        color: swatch.modelData.colour
                        antialiasing: true
                    }

                    Shape {
                        visible: swatch.index === 0
                        anchors.fill: parent
                        layer.enabled: true
                        layer.samples: 4

                        ShapePath {
                            strokeWidth: -1
                            fillGradient: ConicalGradient {
                                centerX: 12
                                centerY: 12
                                angle: 0
                                GradientStop { position: 0 / 6; color: tools.wheelColours[0] }
                                GradientStop { position: 1 / 6; color: tools.wheelColours[1] }
                                GradientStop { position: 2 / 6; color: tools.wheelColours[2] }
                                GradientStop { position: 3 / 6; color: tools.wheelColours[3] }
                                GradientStop { position: 4 / 6; color: tools.wheelColours[4] }
                                GradientStop { position: 5 / 6; color: tools.wheelColours[5] }
                                GradientStop { position: 6 / 6; color: tools.wheelColours[6] }
                            }

                            PathAngleArc {
                                centerX: 12
                                centerY: 12
                                radiusX: 12
                                radiusY: 12
                                startAngle: 0
                                sweepAngle: 360
                            }
                        }
                    }

                    Rectangle {
                        visible: !swatch.modelData.isChosen
                        anchors.fill: parent
                        radius: width / 2
                        color: "transparent"
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.2)
                        antialiasing: true
                    }

                    Rectangle {
                        visible: swatch.modelData.isChosen
                        anchors.fill: parent
                        anchors.margins: -2
                        radius: width / 2
                        color: "transparent"
                        border.width: 2
                        border.color: Tokens.webRoomCard
                        antialiasing: true
                    }

                    Rectangle {
                        objectName: "chosenRing"
                        visible: swatch.modelData.isChosen
                        anchors.fill: parent
                        anchors.margins: -4
                        radius: width / 2
                        color: "transparent"
                        border.width: 2
                        border.color: Qt.rgba(1, 1, 1, 0.85)
                        antialiasing: true
                    }

                    FocusRing {
                        shown: swatch.activeFocus
                        controlRadius: 12
                        anchors.margins: -6
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: tools.chooseHue(swatch.modelData.hue)
                    }
                }
            }
        }

        Row {
            id: widthRow
            width: colourRow.width
            spacing: 6

            Repeater {
                model: tools.widths

                delegate: Item {
                    id: widthButton

                    required property var modelData
                    required property int index

                    objectName: "width" + index
                    width: (widthRow.width - 2 * widthRow.spacing) / 3
                    height: 28
                    activeFocusOnTab: true

                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: modelData.isChosen
                    Accessible.onPressAction: tools.chooseWidth(widthButton.modelData.factor)
                    Keys.onSpacePressed: tools.chooseWidth(widthButton.modelData.factor)
                    Keys.onReturnPressed: tools.chooseWidth(widthButton.modelData.factor)

                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: Qt.rgba(1, 1, 1, widthButton.modelData.isChosen ? 0.18 : 0.04)
                        antialiasing: true
                    }

                    Rectangle {
                        anchors.centerIn: parent
                        width: widthButton.modelData.dot
                        height: width
                        radius: width / 2
                        color: Tokens.webInkOnCard
                        antialiasing: true
                    }

                    FocusRing {
                        shown: widthButton.activeFocus
                        controlRadius: 8
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: tools.chooseWidth(widthButton.modelData.factor)
                    }
                }
            }
        }

        Item {
            id: clearButton
            objectName: "clearDrawings"
            width: colourRow.width
            height: clearTitle.implicitHeight + 14
            activeFocusOnTab: true

            Accessible.role: Accessible.Button
            Accessible.name: tools.clearTitle
            Accessible.onPressAction: tools.clearMyDrawings()
            Keys.onSpacePressed: tools.clearMyDrawings()
            Keys.onReturnPressed: tools.clearMyDrawings()

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.06)
                antialiasing: true
            }

            Text {
                id: clearTitle
                anchors.centerIn: parent
                width: parent.width - 20
                horizontalAlignment: Text.AlignHCenter
                text: tools.clearTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Tokens.font("Bricolage Grotesque", 12, Font.Medium)
                color: Tokens.webInkOnCard
            }

            FocusRing {
                shown: clearButton.activeFocus
                controlRadius: clearButton.height / 2
            }

            MouseArea {
                anchors.fill: parent
                onClicked: tools.clearMyDrawings()
            }
        }
    }
}
