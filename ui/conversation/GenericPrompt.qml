import QtQuick
import Orvan

// Any other tool: its name, what the call does, and Allow or Deny.
PromptFrame {
    id: generic

    required property PermissionPromptController controller

    objectName: "genericPrompt"

    Item {
        width: parent.width
        height: Math.max(info.height, buttons.height)

        Column {
            id: info
            width: parent.width - buttons.width - 12
            spacing: Theme.space0_5

            Row {
                width: parent.width
                spacing: Theme.space2

                Rectangle {
                    width: 8
                    height: 8
                    radius: 4
                    color: Theme.warning
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    objectName: "mcpServerBadge"
                    visible: generic.controller.mcpServer.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: serverText.implicitWidth + 12
                    height: serverText.implicitHeight + 4
                    radius: 4
                    color: Theme.withAlpha(Theme.indigo500, 0.15)
                    Text {
                        id: serverText
                        anchors.centerIn: parent
                        text: generic.controller.mcpServer
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMicro
                        font.weight: Font.Medium
                        color: Theme.indigo400
                    }
                }
                Text {
                    id: toolText
                    objectName: "toolLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: generic.controller.toolLabel
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.Medium
                    color: Theme.warning
                }
                Text {
                    objectName: "actionDescription"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text.length > 0
                    width: Math.min(implicitWidth, parent.width - x)
                    text: generic.controller.description
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textMuted
                }
            }

            Rectangle {
                visible: generic.controller.detail.length > 0
                width: Math.min(detailText.implicitWidth + 16, parent.width)
                height: detailText.implicitHeight + 4
                radius: 4
                color: Theme.withAlpha(Theme.bg, 0.3)
                Text {
                    id: detailText
                    objectName: "detailLine"
                    x: 8
                    y: 2
                    width: parent.width - 16
                    text: generic.controller.detail
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.withAlpha(Theme.textMuted, 0.7)
                }
            }
        }

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.space2
            OrvanButton {
                objectName: "allowButton"
                text: "Allow"
                variant: "primary"
                size: "sm"
                focusPolicy: Qt.NoFocus
                onClicked: generic.controller.allow()
            }
            OrvanButton {
                objectName: "denyButton"
                text: "Deny"
                variant: "danger"
                size: "sm"
                focusPolicy: Qt.NoFocus
                onClicked: generic.controller.deny()
            }
        }
    }
}
