import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The box of an edit's diff or a write's lines: at most 256 px tall, scrolling on its own.
// Only the lines in sight are made, so a very long change opens as fast as a short one.
Rectangle {
    id: box

    required property PermissionPromptController controller
    property bool numbered: false // the write prompt: numbered lines, white space kept

    implicitHeight: Math.min(list.contentHeight, 256) + 2
    radius: 6
    color: Theme.bg
    border.width: 1
    border.color: Theme.border
    clip: true

    ListView {
        id: list
        objectName: "promptLines"
        x: 1
        y: 1
        width: parent.width - 2
        height: parent.height - 2
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: box.controller.lines
        ScrollBar.vertical: OrvanScrollBar {}

        delegate: Rectangle {
            id: line

            required property string kind
            required property string marker
            required property string text
            required property int number
            readonly property bool numbered: box.numbered // qmllint disable unqualified

            width: ListView.view.width
            height: lineText.height + 2
            color: kind === "removed" ? Theme.withAlpha(Theme.error, 0.1)
                 : kind === "added" ? Theme.withAlpha(Theme.success, 0.1)
                 : numbered && lineHover.hovered ? Theme.withAlpha(Theme.surface, 0.5)
                 : "transparent"

            HoverHandler { id: lineHover; enabled: line.numbered }

            Text {
                id: gutter
                x: 8
                y: 1
                width: line.numbered ? 32 : 16
                horizontalAlignment: Text.AlignRight
                text: line.numbered ? line.number : line.marker
                opacity: line.numbered ? 1 : 0.5
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: line.numbered ? Theme.withAlpha(Theme.textMuted, 0.4)
                     : line.kind === "removed" ? Theme.error
                     : line.kind === "added" ? Theme.success : Theme.textMuted
            }
            Text {
                id: lineText
                x: gutter.x + gutter.width + (line.numbered ? 8 : 4)
                y: 1
                width: line.width - x - 8
                text: line.text
                textFormat: Text.PlainText
                wrapMode: line.numbered ? Text.WrapAnywhere : Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: line.numbered || line.kind === "added" ? Theme.success
                     : line.kind === "removed" ? Theme.error : Theme.textMuted
            }
        }
    }
}
