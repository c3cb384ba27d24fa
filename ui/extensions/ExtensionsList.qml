import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The list column of the chosen tab: its title with "Refresh" (and "+" on the MCP tab), then the
// loading line, the empty hint, or the entries under their groups' headers.
Item {
    id: column

    required property ExtensionsPanel panel
    readonly property bool mcp: panel.tab === 2

    Item {
        id: head
        width: parent.width
        height: 40

        Text {
            objectName: "extensionsListTitle"
            x: Theme.space3
            anchors.verticalCenter: parent.verticalCenter
            text: column.panel.title
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.Medium
            color: Theme.text
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: Theme.space3
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.space2

            Text {
                id: addButton
                objectName: "mcpAddButton"
                visible: column.mcp
                text: "+"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: addHover.hovered ? Theme.text : Theme.textMuted
                HoverHandler { id: addHover }
                TapHandler { onTapped: column.panel.openForm() }
                OrvanToolTip {
                    visible: addHover.hovered
                    text: "Add MCP server"
                }
            }
            Text {
                objectName: "extensionsRefresh"
                anchors.verticalCenter: parent.verticalCenter
                text: column.panel.loading ? "Loading..." : "Refresh"
                enabled: !column.panel.loading
                opacity: enabled ? 1 : 0.5
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMicro
                color: refreshHover.hovered && enabled ? Theme.text : Theme.textMuted
                HoverHandler { id: refreshHover }
                TapHandler { onTapped: column.panel.refresh() }
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    Text {
        objectName: "extensionsLoadingLine"
        visible: column.panel.loadingLine !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: head.height + Theme.space6
        text: column.panel.loadingLine
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textMuted
    }

    Column {
        objectName: "extensionsEmptyHint"
        visible: column.panel.showEmpty
        y: head.height + Theme.space6
        width: parent.width
        spacing: Theme.space1
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: column.panel.emptyTitle
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textMuted
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            text: column.panel.emptyHint + "<font color=\"" + Theme.withAlpha(Theme.accent, 0.7)
                  + "\">" + column.panel.emptyPlace + "</font>"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMicro
            color: Theme.withAlpha(Theme.textMuted, 0.6)
        }
    }

    ListView {
        id: list
        objectName: "extensionsRows"
        y: head.height
        width: parent.width
        height: parent.height - y
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: column.panel.rows
        ScrollBar.vertical: OrvanScrollBar {}

        delegate: Rectangle {
            id: row
            required property int index
            required property bool header
            required property string title
            required property string subtitle
            required property color entryColor
            required property string modelLabel
            required property string toolsText
            required property bool chosen
            readonly property ExtensionsPanel panel: column.panel // qmllint disable unqualified
            readonly property bool agent: panel.tab === 0

            objectName: header ? "extensionsHeader:" + title : "extensionsRow:" + title
            width: ListView.view.width
            height: header ? headerText.implicitHeight + 8 : lines.implicitHeight + 16
            color: header ? Theme.withAlpha(Theme.surfaceHover, 0.3)
                 : chosen ? Theme.withAlpha(Theme.accent, 0.1)
                 : rowHover.hovered ? Theme.withAlpha(Theme.surfaceHover, 0.5) : "transparent"

            HoverHandler { id: rowHover; enabled: !row.header }
            TapHandler {
                enabled: !row.header
                onTapped: row.panel.choose(row.index)
            }

            Text {
                id: headerText
                visible: row.header
                x: Theme.space3
                anchors.verticalCenter: parent.verticalCenter
                text: row.title
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMicro
                font.weight: Font.Medium
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 1
                color: Theme.textMuted
            }

            Column {
                id: lines
                visible: !row.header
                x: Theme.space3
                y: Theme.space2
                width: parent.width - 2 * Theme.space3
                spacing: 2

                Row {
                    width: parent.width
                    spacing: Theme.space2
                    Rectangle {
                        visible: row.agent
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: row.entryColor
                    }
                    Text {
                        width: parent.width - (row.agent ? 16 : 0)
                        text: row.title
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.Medium
                        color: row.agent ? row.entryColor : Theme.text
                    }
                }
                // An agent's model and tool count; a command's scope; a server's command or
                // address. A skill has no second line.
                Row {
                    visible: row.agent ? (row.modelLabel !== "" || row.toolsText !== "")
                                       : row.subtitle !== ""
                    leftPadding: row.agent ? 16 : 0
                    spacing: 4
                    Text {
                        visible: text !== ""
                        width: Math.min(implicitWidth, lines.width - 16)
                        elide: Text.ElideRight
                        text: row.agent ? row.modelLabel : row.subtitle
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMicro
                        color: Theme.textMuted
                    }
                    Text {
                        visible: row.agent && row.modelLabel !== "" && row.toolsText !== ""
                        text: "·"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMicro
                        color: Theme.withAlpha(Theme.textMuted, 0.4)
                    }
                    Text {
                        visible: row.agent && row.toolsText !== ""
                        text: row.toolsText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMicro
                        color: Theme.textMuted
                    }
                }
            }
        }
    }
}
