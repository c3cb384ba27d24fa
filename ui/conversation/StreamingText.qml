import QtQuick
import Orvan

// Markdown with the streaming cursor after its last character while the text still arrives.
Item {
    id: root

    property alias text: markdown.text
    property alias small: markdown.small
    property alias textColor: markdown.textColor
    property bool cursor: false

    implicitHeight: Math.max(markdown.implicitHeight, cursor ? cursorItem.y + cursorItem.height : 0)

    MarkdownView {
        id: markdown
        width: root.width
    }

    StreamingCursor {
        id: cursorItem
        objectName: "streamingCursor"
        small: root.small
        visible: root.cursor
        // Sits on the last line, right after its text.
        readonly property rect end: root.cursor ? markdown.endOfText(markdown.implicitHeight, markdown.width, markdown.revision) : Qt.rect(0, 0, 0, 0)
        x: Math.min(end.x + 2, root.width - width)
        y: end.height > 0 ? end.y + end.height - height : 0
    }
}
