import QtQuick
import QtQuick.Controls.Basic
import Orvan

// "Add MCP Server": a pasted `claude mcp add` line read into the fields, or the fields filled by
// hand; the transport's own fields; the scope; then "Add Server".
Item {
    id: view

    required property ExtensionsPanel panel
    readonly property McpAddForm form: panel.form
    readonly property bool stdio: form.transport === "stdio"

    component Caption: ExtensionCaption {}

    component Field: TextField {
        id: field
        width: parent.width
        leftPadding: 8
        rightPadding: 8
        topPadding: 6
        bottomPadding: 6
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.text
        placeholderTextColor: Theme.withAlpha(Theme.textMuted, 0.5)
        selectionColor: Theme.withAlpha(Theme.accent, 0.4)
        selectedTextColor: Theme.text
        background: Rectangle {
            radius: 4
            color: Theme.withAlpha(Theme.surfaceHover, 0.5)
            border.width: 1
            border.color: field.activeFocus ? Theme.withAlpha(Theme.accent, 0.5) : Theme.border
        }
    }

    component Lines: TextArea {
        id: area
        width: parent.width
        height: Math.max(implicitHeight, 2 * 16 + 12)
        leftPadding: 8
        rightPadding: 8
        topPadding: 6
        bottomPadding: 6
        wrapMode: TextEdit.NoWrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.text
        placeholderTextColor: Theme.withAlpha(Theme.textMuted, 0.5)
        selectionColor: Theme.withAlpha(Theme.accent, 0.4)
        selectedTextColor: Theme.text
        background: Rectangle {
            radius: 4
            color: Theme.withAlpha(Theme.surfaceHover, 0.5)
            border.width: 1
            border.color: area.activeFocus ? Theme.withAlpha(Theme.accent, 0.5) : Theme.border
        }
    }

    // One of a row of choices: the chosen one in the accent colour.
    component Choice: Rectangle {
        id: choice
        property string label
        property string hint
        property bool chosen
        signal picked()
        objectName: "mcpChoice:" + label
        height: choiceLines.implicitHeight + 12
        radius: 4
        color: chosen ? Theme.withAlpha(Theme.accent, 0.1) : Theme.withAlpha(Theme.surfaceHover, 0.3)
        border.width: 1
        border.color: chosen ? Theme.withAlpha(Theme.accent, 0.5) : Theme.border
        Column {
            id: choiceLines
            anchors.centerIn: parent
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: choice.label
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: choice.hint !== "" ? Font.Medium : Font.Normal
                color: choice.chosen ? Theme.text : Theme.textMuted
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: choice.hint !== ""
                text: choice.hint
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMicro
                color: Theme.textMuted
            }
        }
        TapHandler { onTapped: choice.picked() }
    }

    Item {
        id: head
        width: parent.width
        height: 48
        Text {
            x: Theme.space4
            anchors.verticalCenter: parent.verticalCenter
            text: "Add MCP Server"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.text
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
        objectName: "mcpFormBody"
        y: head.height
        width: parent.width
        height: parent.height - y
        clip: true
        contentHeight: rows.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: OrvanScrollBar {}

        Column {
            id: rows
            x: Theme.space4
            y: Theme.space3
            width: body.width - 2 * Theme.space4
            spacing: Theme.space3

            Column {
                width: parent.width
                spacing: Theme.space1
                Caption { text: "Paste Command" }
                Row {
                    width: parent.width
                    spacing: Theme.space2
                    Field {
                        id: paste
                        objectName: "mcpPaste"
                        width: parent.width - parseButton.width - Theme.space2
                        placeholderText: "claude mcp add --transport http my-server https://mcp.example.com/..."
                        text: view.form.paste
                        onTextEdited: view.form.paste = text
                    }
                    Rectangle {
                        id: parseButton
                        objectName: "mcpParse"
                        readonly property bool blank: view.form.paste.trim() === ""
                        // As wide as its longer label, so the field beside it keeps its width.
                        width: Math.max(parseText.implicitWidth, parsedWidth.width) + 20
                        height: paste.height
                        radius: 4
                        opacity: blank ? 0.3 : 1
                        color: view.form.parsed ? Theme.withAlpha(Theme.success, 0.15)
                                                : Theme.withAlpha(Theme.surfaceHover, 0.5)
                        border.width: 1
                        border.color: Theme.border
                        TextMetrics {
                            id: parsedWidth
                            font: parseText.font
                            text: "Parsed"
                        }
                        Text {
                            id: parseText
                            anchors.centerIn: parent
                            text: view.form.parsed ? "Parsed" : "Parse"
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            font.weight: Font.Medium
                            color: view.form.parsed ? Theme.success : Theme.text
                        }
                        TapHandler {
                            enabled: !parseButton.blank
                            onTapped: view.form.parse()
                        }
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.border
            }

            Column {
                width: parent.width
                spacing: Theme.space1
                Caption { text: "Transport" }
                Row {
                    width: parent.width
                    spacing: Theme.space2
                    Repeater {
                        model: ["stdio", "http", "sse"]
                        delegate: Choice {
                            required property string modelData
                            width: 72
                            label: modelData
                            chosen: view.form.transport === modelData // qmllint disable unqualified
                            onPicked: view.form.transport = modelData // qmllint disable unqualified
                        }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: Theme.space1
                Caption { text: "Name" }
                Field {
                    objectName: "mcpName"
                    placeholderText: "my-server"
                    text: view.form.name
                    onTextEdited: view.form.name = text
                }
            }

            Column {
                visible: view.stdio
                width: parent.width
                spacing: Theme.space1
                Caption { text: "Command" }
                Field {
                    objectName: "mcpCommand"
                    placeholderText: "npx"
                    text: view.form.command
                    onTextEdited: view.form.command = text
                }
            }
            Column {
                visible: view.stdio
                width: parent.width
                spacing: Theme.space1
                Caption { text: "Args" }
                Field {
                    objectName: "mcpArgs"
                    placeholderText: "-y @modelcontextprotocol/server-name"
                    text: view.form.args
                    onTextEdited: view.form.args = text
                }
            }
            Column {
                visible: view.stdio
                width: parent.width
                spacing: Theme.space1
                Caption { text: "Environment" }
                Lines {
                    objectName: "mcpEnvironment"
                    placeholderText: "KEY=value\nANOTHER=value"
                    text: view.form.environment
                    onTextChanged: if (text !== view.form.environment) view.form.environment = text
                }
            }
            Column {
                visible: !view.stdio
                width: parent.width
                spacing: Theme.space1
                Caption { text: "URL" }
                Field {
                    objectName: "mcpUrl"
                    placeholderText: "https://mcp.example.com/mcp"
                    text: view.form.url
                    onTextEdited: view.form.url = text
                }
            }
            Column {
                visible: !view.stdio
                width: parent.width
                spacing: Theme.space1
                Caption { text: "Headers" }
                Lines {
                    objectName: "mcpHeaders"
                    placeholderText: "Authorization: Bearer token\nX-Custom: value"
                    text: view.form.headers
                    onTextChanged: if (text !== view.form.headers) view.form.headers = text
                }
            }

            Column {
                width: parent.width
                spacing: Theme.space1
                Caption { text: "Scope" }
                Row {
                    width: parent.width
                    spacing: Theme.space2
                    Repeater {
                        model: [["local", "Local", "Only you, this project"],
                                ["project", "Project", "Shared with team"],
                                ["user", "User", "All your projects"]]
                        delegate: Choice {
                            required property var modelData
                            width: (rows.width - 2 * Theme.space2) / 3 // qmllint disable unqualified
                            label: modelData[1]
                            hint: modelData[2]
                            chosen: view.form.scope === modelData[0] // qmllint disable unqualified
                            onPicked: view.form.scope = modelData[0] // qmllint disable unqualified
                        }
                    }
                }
            }

            Rectangle {
                objectName: "mcpFormError"
                visible: view.form.error !== ""
                width: parent.width
                height: errorText.implicitHeight + 12
                radius: 4
                color: Theme.withAlpha(Theme.error, 0.1)
                Text {
                    id: errorText
                    x: 8
                    y: 6
                    width: parent.width - 16
                    text: view.form.error
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.error
                }
            }

            Row {
                spacing: Theme.space2
                Rectangle {
                    id: addButton
                    objectName: "mcpAddServer"
                    width: addText.implicitWidth + 24
                    height: addText.implicitHeight + 12
                    radius: 4
                    opacity: view.form.adding ? 0.5 : 1
                    color: Theme.withAlpha(Theme.accent, addHover.hovered && !view.form.adding ? 0.25 : 0.15)
                    Text {
                        id: addText
                        anchors.centerIn: parent
                        text: view.form.adding ? "Adding..." : "Add Server"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.Medium
                        color: Theme.accent
                    }
                    HoverHandler { id: addHover }
                    TapHandler {
                        enabled: !view.form.adding
                        onTapped: view.panel.addServer()
                    }
                }
                Rectangle {
                    objectName: "mcpCancel"
                    width: cancelText.implicitWidth + 24
                    height: addButton.height
                    radius: 4
                    color: "transparent"
                    Text {
                        id: cancelText
                        anchors.centerIn: parent
                        text: "Cancel"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: cancelHover.hovered ? Theme.text : Theme.textMuted
                    }
                    HoverHandler { id: cancelHover }
                    TapHandler { onTapped: view.panel.closeForm() }
                }
            }
        }
    }
}
