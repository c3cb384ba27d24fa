import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The diff of one file beside the conversation: numbered lines, long unchanged runs folded into
// bars that open in place. Only the rows on screen are made, so a long diff scrolls like a short
// one.
Rectangle {
    id: viewer

    objectName: "diffViewer"
    property GitPanelController controller

    readonly property color addText: Theme.hue("green-400")
    readonly property color addBack: Theme.withAlpha(Theme.hue("green-500"), 0.1)
    readonly property color removeText: Theme.hue("red-400")
    readonly property color removeBack: Theme.withAlpha(Theme.hue("red-500"), 0.1)

    color: Theme.bg

    Rectangle {
        z: 2
        width: 1
        height: parent.height
        color: Theme.border
    }

    Item {
        id: header
        x: 1
        width: parent.width - 1
        height: 36
        Text {
            objectName: "diffPath"
            x: 16
            width: parent.width - 32 - close.width - 8
            anchors.verticalCenter: parent.verticalCenter
            text: viewer.controller.diffPath
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.fontSmall
            font.weight: Font.Medium
            color: Theme.text
            HoverHandler { id: pathHover }
            OrvanToolTip {
                visible: pathHover.hovered
                text: viewer.controller.diffPath
            }
        }
        GitIconButton {
            id: close
            objectName: "closeDiffButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            icon: "close"
            tip: "Close diff"
            onClicked: viewer.controller.closeDiff()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    ListView {
        id: lines
        objectName: "diffLines"
        x: 1
        y: header.height
        width: parent.width - 1
        height: parent.height - header.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: viewer.controller.diff
        // Rows are 20 px unless a long line wraps; estimating keeps the scroll bar steady.
        cacheBuffer: 400
        ScrollBar.vertical: OrvanScrollBar {}

        delegate: Item {
            id: row
            required property int index
            required property string kind
            required property string lineType
            required property string oldNum
            required property string newNum
            required property string text
            required property string barText
            readonly property bool isBar: kind === "bar"
            // What the rows take from the viewer.
            readonly property DiffLinesModel lines: viewer.controller.diff // qmllint disable unqualified
            readonly property color addText: viewer.addText // qmllint disable unqualified
            readonly property color addBack: viewer.addBack // qmllint disable unqualified
            readonly property color removeText: viewer.removeText // qmllint disable unqualified
            readonly property color removeBack: viewer.removeBack // qmllint disable unqualified
            objectName: (isBar ? "diffBar" : "diffLine") + index
            width: ListView.view.width
            height: isBar ? 30 : Math.max(20, lineText.implicitHeight)

            // A folded run: a bar that shows it.
            Rectangle {
                visible: row.isBar
                anchors.fill: parent
                color: barHover.hovered ? Theme.surfaceHover : Theme.withAlpha(Theme.surface, 0.5)
                border.width: 0
                Rectangle { width: parent.width; height: 1; color: Theme.border }
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
                HoverHandler { id: barHover }
                MouseArea {
                    anchors.fill: parent
                    onClicked: row.lines.open(row.index)
                }
                Row {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    GitIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "updown"
                        color: barHover.hovered ? Theme.text : Theme.textMuted
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.barText
                        font.pixelSize: Theme.fontSmall
                        color: barHover.hovered ? Theme.text : Theme.textMuted
                    }
                }
            }

            Rectangle {
                visible: !row.isBar
                anchors.fill: parent
                color: row.lineType === "add" ? row.addBack
                     : row.lineType === "remove" ? row.removeBack : "transparent"
                Text {
                    width: 36
                    height: 20
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    text: row.oldNum
                    font.pixelSize: Theme.fontSmall
                    color: Theme.withAlpha(Theme.textMuted, 0.4)
                }
                Text {
                    x: 36
                    width: 36
                    height: 20
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    text: row.newNum
                    font.pixelSize: Theme.fontSmall
                    color: Theme.withAlpha(Theme.textMuted, 0.4)
                }
                Text {
                    id: lineText
                    x: 36 + 36 + 8
                    width: parent.width - x - 16
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 20
                    verticalAlignment: Text.AlignVCenter
                    text: row.text
                    font.pixelSize: Theme.fontSmall
                    color: row.lineType === "add" ? row.addText
                         : row.lineType === "remove" ? row.removeText : Theme.textMuted
                }
            }
        }
    }
}
