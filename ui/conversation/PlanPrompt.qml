import QtQuick
import QtQuick.Controls.Basic
import Orvan

// Claude's plan is ready: four ways to go ahead, or a request for changes.
PromptFrame {
    id: plan

    required property PermissionPromptController controller

    objectName: "planPrompt"
    tint: Theme.teal400
    color: Theme.withAlpha(Theme.teal500, 0.05)

    readonly property color teal: Theme.teal400
    readonly property color tealDeep: Theme.teal500

    Column {
        width: parent.width
        spacing: Theme.space3

        PromptTitle {
            width: parent.width
            text: "Plan ready"
            tint: plan.teal
        }

        Column {
            width: parent.width
            spacing: Theme.space1_5

            Repeater {
                model: plan.controller.planOptions

                Rectangle {
                    id: option

                    required property var modelData
                    readonly property PermissionPromptController controller: plan.controller // qmllint disable unqualified

                    objectName: "planOption_" + modelData.option
                    width: parent.width
                    height: optionRow.implicitHeight + 12
                    radius: 6
                    color: optionHover.hovered ? Theme.withAlpha(Theme.teal500, 0.1) : "transparent"
                    border.width: 1
                    border.color: Theme.withAlpha(Theme.teal400, optionHover.hovered ? 0.4 : 0.2)

                    Row {
                        id: optionRow
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Theme.space2
                        Text {
                            text: option.modelData.key + "."
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            color: Theme.withAlpha(Theme.teal400, 0.6)
                        }
                        Text {
                            text: option.modelData.label
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            color: Theme.text
                        }
                    }

                    HoverHandler { id: optionHover; cursorShape: Qt.PointingHandCursor }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: option.controller.choosePlanOption(option.modelData.option)
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: Math.max(changeField.implicitHeight, sendButton.implicitHeight)

            TextField {
                id: changeField
                objectName: "changeField"
                width: parent.width - sendButton.width - 8
                text: plan.controller.changeText
                onTextEdited: plan.controller.changeText = text
                placeholderText: "Tell Claude what to change..."
                placeholderTextColor: Theme.withAlpha(Theme.textMuted, 0.5)
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                leftPadding: Theme.space3
                rightPadding: Theme.space3
                topPadding: Theme.space1_5
                bottomPadding: Theme.space1_5
                selectByMouse: true
                background: Rectangle {
                    radius: 6
                    color: Theme.bg
                    border.width: 1
                    border.color: Theme.withAlpha(plan.teal, changeField.activeFocus ? 0.4 : 0.2)
                }
                Keys.onPressed: function (event) {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && !(event.modifiers & Qt.ShiftModifier)) {
                        event.accepted = true
                        plan.controller.sendChange()
                    }
                }
            }

            AbstractButton {
                id: sendButton
                objectName: "sendButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                enabled: plan.controller.canSendChange
                opacity: enabled ? 1 : 0.4
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                leftPadding: Theme.space3_5
                rightPadding: Theme.space3_5
                topPadding: Theme.space1_5
                bottomPadding: Theme.space1_5
                onClicked: plan.controller.sendChange()
                contentItem: Text {
                    text: "Send"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.Medium
                    color: plan.teal
                }
                background: Rectangle {
                    radius: 6
                    color: sendButton.hovered ? Theme.withAlpha(Theme.teal500, 0.1) : "transparent"
                    border.width: 1
                    border.color: Theme.withAlpha(plan.teal, 0.3)
                }
            }
        }
    }
}
