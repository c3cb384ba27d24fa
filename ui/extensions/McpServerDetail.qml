import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The shown MCP server: name, transport and scope; how it is started or reached, with its
// variables' and headers' names but never their values; and the tools it offers.
Item {
    id: detail

    required property ExtensionsPanel panel
    readonly property var server: panel.detail

    component CodeBox: Rectangle {
        id: box
        property string code
        width: parent.width
        height: codeText.implicitHeight + 12
        radius: 4
        color: Theme.withAlpha(Theme.surfaceHover, 0.5)
        Text {
            id: codeText
            x: 8
            y: 6
            width: box.width - 16
            text: box.code
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.text
        }
    }

    // "{name}{separator}{mask}", the name in the accent colour.
    component MaskedLine: Row {
        id: line
        property string name
        property string rest // the separator and the mask
        Text {
            text: line.name
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.withAlpha(Theme.accent, 0.7)
        }
        Text {
            text: line.rest
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.withAlpha(Theme.textMuted, 0.7)
        }
    }

    Item {
        id: head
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
                Text {
                    objectName: "mcpDetailName"
                    text: detail.server.name
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Rectangle {
                    objectName: "mcpTransportBadge"
                    anchors.verticalCenter: parent.verticalCenter
                    width: transport.implicitWidth + 10
                    height: transport.implicitHeight + 2
                    radius: 4
                    color: detail.server.transportBackground
                    Text {
                        id: transport
                        anchors.centerIn: parent
                        text: detail.server.transport
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMicro
                        font.weight: Font.Medium
                        color: detail.server.transportColor
                    }
                }
            }
            Text {
                text: detail.server.scope
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMicro
                color: Theme.textMuted
            }
        }

        ActionsMenu {
            id: actions
            panel: detail.panel
            invocable: false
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
        y: head.height
        width: parent.width
        height: parent.height - y
        clip: true
        contentHeight: sections.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: OrvanScrollBar {}

        Column {
            id: sections
            x: Theme.space4
            y: Theme.space3
            width: body.width - 2 * Theme.space4
            spacing: Theme.space3

            Column {
                width: parent.width
                spacing: Theme.space1_5
                ExtensionCaption { text: detail.server.launchCaption }
                CodeBox {
                    objectName: "mcpLaunch"
                    code: detail.server.launch
                }
            }

            Column {
                id: masked
                readonly property var names: detail.server.maskedNames
                objectName: "mcpMasked"
                visible: names.length > 0
                width: parent.width
                spacing: Theme.space1
                ExtensionCaption { text: detail.server.maskedCaption }
                Repeater {
                    model: masked.names
                    delegate: MaskedLine {
                        required property string modelData
                        name: modelData
                        rest: detail.server.maskSeparator + detail.server.mask // qmllint disable unqualified
                    }
                }
            }

            Column {
                objectName: "mcpTools"
                width: parent.width
                spacing: Theme.space1_5
                ExtensionCaption { text: "Tools" }
                Text {
                    objectName: "mcpToolsLine"
                    readonly property string state: detail.server.toolsState
                    visible: state !== "tools"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: state === "loading" ? "Connecting to server..."
                        : state === "error" ? detail.server.toolsError
                        : "No tools exposed"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.italic: state === "none"
                    color: state === "error" ? Theme.error
                         : state === "none" ? Theme.withAlpha(Theme.textMuted, 0.5)
                         : Theme.textMuted
                }
                Repeater {
                    model: detail.server.toolsState === "tools" ? detail.server.mcpTools : []
                    delegate: Rectangle {
                        id: tool
                        required property var modelData
                        objectName: "mcpTool:" + modelData.name
                        width: sections.width // qmllint disable unqualified
                        height: toolLines.implicitHeight + 12
                        radius: 4
                        color: Theme.withAlpha(Theme.surfaceHover, 0.3)
                        Column {
                            id: toolLines
                            x: 10
                            y: 6
                            width: parent.width - 20
                            spacing: 2
                            Text {
                                text: tool.modelData.name
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                font.weight: Font.Medium
                                color: Theme.text
                            }
                            Text {
                                visible: text !== ""
                                width: parent.width
                                text: tool.modelData.description
                                wrapMode: Text.Wrap
                                lineHeight: 1.4
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontMicro
                                color: Theme.textMuted
                            }
                        }
                    }
                }
            }
        }
    }
}
