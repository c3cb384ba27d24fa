import QtQuick
import QtQuick.Controls.Basic
import Orvan

// A button showing the current model that opens the list of models to choose from. `picked`
// reports the choice; the owner decides what it changes.
Item {
    id: picker

    property string size: "md" // "sm" in the session header
    property string value      // a model id
    signal picked(string modelId)

    readonly property bool small: size === "sm"
    readonly property bool menuOpen: menu.opened

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    ModelPickerController {
        id: models
        value: picker.value
    }

    AbstractButton {
        id: button
        objectName: "modelPickerButton"
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        leftPadding: picker.small ? Theme.space2 : Theme.space3
        rightPadding: leftPadding
        topPadding: picker.small ? Theme.space1 : Theme.space1_5
        bottomPadding: topPadding
        onClicked: menu.visible ? menu.close() : menu.open()

        contentItem: Row {
            spacing: Theme.space1_5
            Text {
                objectName: "modelPickerLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: models.label
                font.family: Theme.fontFamily
                font.pixelSize: picker.small ? Theme.fontSmall : Theme.fontBody
                color: Theme.text
            }
            // The chevron.
            Canvas {
                width: 12
                height: 12
                anchors.verticalCenter: parent.verticalCenter
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.strokeStyle = Theme.textMuted
                    ctx.lineWidth = 1.5
                    ctx.lineCap = "round"
                    ctx.beginPath()
                    ctx.moveTo(3, 4.5); ctx.lineTo(6, 7.5); ctx.lineTo(9, 4.5)
                    ctx.stroke()
                }
            }
        }

        background: Rectangle {
            radius: 6
            color: button.hovered ? Theme.surfaceHover : Theme.surface
            border.width: 1
            border.color: Theme.border
            Behavior on color { ColorAnimation { duration: Theme.hoverMs } }

            Rectangle {
                anchors.fill: parent
                anchors.margins: -Theme.space0_75
                radius: 8
                color: "transparent"
                border.width: 2
                border.color: Theme.withAlpha(Theme.accent, 0.5)
                visible: button.visualFocus
            }
        }

        Popup {
            id: menu
            objectName: "modelPickerMenu"
            y: button.height + 4
            width: Math.max(160, list.implicitWidth)
            padding: 0
            focus: true
            // A press on the button itself is left to the button, which toggles.
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

            background: Item {
                // The drop shadow.
                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: Theme.space1
                    anchors.leftMargin: -Theme.space0_5
                    anchors.rightMargin: -Theme.space0_5
                    anchors.bottomMargin: -Theme.space2
                    radius: 8
                    color: Qt.rgba(0, 0, 0, 0.35)
                }
                PanelFrame {
                    anchors.fill: parent
                }
            }

            contentItem: Column { // qmllint disable deferred-property-id
                id: list
                topPadding: Theme.space1
                bottomPadding: Theme.space1

                Repeater {
                    model: models.entries

                    Rectangle {
                        id: row

                        required property var modelData
                        readonly property ModelPicker owner: picker // qmllint disable unqualified
                        readonly property Popup popup: menu // qmllint disable unqualified

                        objectName: "modelOption_" + modelData.id
                        width: Math.max(popup.width, rowText.implicitWidth + 24)
                        height: rowText.implicitHeight + 12
                        color: modelData.current ? Theme.withAlpha(Theme.accent, 0.15)
                                                 : rowHover.hovered ? Theme.surfaceHover
                                                                    : "transparent"

                        Text {
                            id: rowText
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData.label
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: row.modelData.current ? Theme.accent : Theme.text
                        }

                        HoverHandler { id: rowHover }
                        TapHandler {
                            onTapped: {
                                row.popup.close()
                                row.owner.picked(row.modelData.id)
                            }
                        }
                    }
                }
            }
        }
    }
}
