import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvan

// One tool call: its name, a summary of its input and its state; opened, its whole input and
// output. `call` comes from ToolViews::callView. A click on the header flips `open` and emits
// toggled(), so an owner that keeps the flag elsewhere can store it.
Item {
    id: row

    property var call: ({})
    property bool compact: false
    property bool open: false
    signal toggled()

    readonly property int margin: compact ? Theme.space0_5 : Theme.space1

    implicitWidth: 480
    implicitHeight: frame.height + 2 * margin

    Rectangle {
        id: frame
        y: row.margin
        width: row.width
        height: content.implicitHeight + 2
        radius: 6
        border.width: 1
        border.color: row.call?.borderColor ?? Theme.border
        color: row.call?.background ?? "transparent"

        Column {
            id: content
            x: 1
            y: 1
            width: parent.width - 2

            Item {
                id: header
                objectName: "toolCallHeader"
                width: parent.width
                implicitHeight: headerRow.implicitHeight + 2 * (row.compact ? 4 : 6)

                Rectangle {
                    anchors.fill: parent
                    radius: 5
                    color: headerArea.containsMouse ? Theme.withAlpha(Theme.surface, 0.5)
                                                    : "transparent"
                    Behavior on color { ColorAnimation { duration: Theme.hoverMs } }
                }

                MouseArea {
                    id: headerArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        row.open = !row.open
                        row.toggled()
                    }
                }

                RowLayout {
                    id: headerRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: row.compact ? Theme.space2 : Theme.space3
                    anchors.rightMargin: row.compact ? Theme.space2 : Theme.space3
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.space2

                    Text {
                        objectName: "disclosureMark"
                        Layout.preferredWidth: 12
                        text: row.open ? "▾" : "▸"
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMicro
                    }

                    Rectangle {
                        objectName: "mcpBadge"
                        visible: row.call?.mcp === true
                        implicitWidth: serverText.implicitWidth + 12
                        implicitHeight: serverText.implicitHeight + 4
                        radius: 4
                        color: Theme.withAlpha(Theme.indigo500, 0.15)
                        Text {
                            id: serverText
                            anchors.centerIn: parent
                            text: row.call?.server ?? ""
                            color: Theme.indigo400
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMicro
                            font.weight: Font.Medium
                        }
                    }

                    Text {
                        objectName: "toolCallLabel"
                        text: row.call?.label ?? ""
                        color: row.call?.labelColor ?? Theme.accent
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.Medium
                    }

                    Text {
                        objectName: "toolCallSummary"
                        Layout.fillWidth: true
                        text: row.call?.summary ?? ""
                        color: Theme.textMuted
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                    }

                    ToolStatusMark {
                        objectName: "toolStatusMark"
                        status: row.call?.status ?? "running"
                        label: row.call?.statusText ?? "Running"
                    }
                }
            }

            Column {
                id: body
                objectName: "toolCallBody"
                width: parent.width
                visible: row.open

                Rectangle { width: parent.width; height: 1; color: Theme.border }

                Text {
                    objectName: "toolCallInput"
                    visible: row.call?.hasInput === true
                    width: parent.width
                    leftPadding: Theme.space3
                    rightPadding: Theme.space3
                    topPadding: Theme.space2
                    bottomPadding: Theme.space2
                    text: row.call?.inputText ?? ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                }

                Rectangle {
                    visible: row.call?.hasInput === true
                    width: parent.width
                    height: 1
                    color: Theme.border
                }

                // Long output scrolls in its own box so one call cannot stretch the conversation.
                Flickable {
                    id: outputBox
                    objectName: "toolCallOutputBox"
                    visible: row.call?.hasResult === true
                    width: parent.width
                    height: Math.min(outputText.implicitHeight, 256)
                    contentWidth: width
                    contentHeight: outputText.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.vertical: OrvanScrollBar {}

                    Text {
                        id: outputText
                        objectName: "toolCallOutput"
                        width: outputBox.width
                        leftPadding: Theme.space3
                        rightPadding: Theme.space3
                        topPadding: Theme.space2
                        bottomPadding: Theme.space2
                        text: row.call?.output ?? ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        color: row.call?.outputColor ?? Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                    }
                }
            }
        }
    }
}
