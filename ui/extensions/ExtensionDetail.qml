import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The shown agent, command or skill: its head with the Actions menu, then its description or,
// for a command, its whole file.
Item {
    id: detail

    required property ExtensionsPanel panel
    readonly property var entry: panel.detail
    readonly property bool agent: entry.kind === "agent"
    readonly property bool command: entry.kind === "command"

    Item {
        id: head
        objectName: "extensionDetailHead"
        width: parent.width
        height: headLines.implicitHeight + 32

        Column {
            id: headLines
            x: Theme.space4
            y: Theme.space4
            width: parent.width - 2 * Theme.space4 - actions.width - Theme.space2
            spacing: 2

            Row {
                spacing: Theme.space2
                width: parent.width
                Rectangle {
                    visible: detail.agent
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10
                    height: 10
                    radius: 5
                    color: detail.entry.color
                }
                Text {
                    objectName: "extensionDetailName"
                    width: parent.width - (detail.agent ? 18 : 0)
                    elide: Text.ElideRight
                    text: detail.entry.heading
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: detail.agent ? detail.entry.color : Theme.text
                }
            }
            // An agent's model label; the others' scope.
            Text {
                leftPadding: detail.agent ? 18 : 0
                visible: text !== ""
                text: detail.agent ? detail.entry.modelLabel : detail.entry.scope
                font.family: Theme.fontFamily
                font.pixelSize: detail.agent ? Theme.fontSmall : Theme.fontMicro
                color: Theme.textMuted
            }
            Flow {
                objectName: "agentToolBadges"
                visible: detail.agent && detail.entry.tools.length > 0
                leftPadding: 18
                topPadding: Theme.space3 - 2
                width: parent.width
                spacing: Theme.space1
                Repeater {
                    model: detail.agent ? detail.entry.tools : []
                    delegate: Rectangle {
                        id: badge
                        required property string modelData
                        width: badgeText.implicitWidth + 12
                        height: badgeText.implicitHeight + 4
                        radius: 4
                        color: detail.entry.badgeColor // qmllint disable unqualified
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: badge.modelData
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMicro
                            color: detail.entry.color // qmllint disable unqualified
                        }
                    }
                }
            }
        }

        ActionsMenu {
            id: actions
            panel: detail.panel
            anchors.right: parent.right
            anchors.rightMargin: Theme.space4
            y: Theme.space4
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    Flickable {
        id: body
        objectName: "extensionDetailBody"
        y: head.height
        width: parent.width
        height: parent.height - y
        clip: true
        contentHeight: bodyText.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: OrvanScrollBar {}

        Text {
            id: bodyText
            objectName: "extensionDetailText"
            x: Theme.space4
            y: Theme.space3
            width: body.width - 2 * Theme.space4
            readonly property string content: detail.entry.body
            readonly property bool none: !detail.command && content === ""
            text: none ? "No description" : content
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.6
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.italic: none
            color: none ? Theme.withAlpha(Theme.textMuted, 0.5) : Theme.textMuted
        }
    }
}
