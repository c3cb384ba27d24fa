import QtQuick
import Orvan

// Assistant text as Markdown: rich-text blocks and code blocks, spaced as the model says.
Column {
    id: view

    property alias text: blocks.text
    property alias small: blocks.small
    property real fontPixels: small ? 11 : 14
    property color textColor: Theme.text

    MarkdownModel { id: blocks }

    // Where the text ends, in this view's coordinates (the arguments only make callers' bindings
    // follow layout changes). Empty text ends at the top left.
    function endOfText(layoutHeight, layoutWidth) {
        const last = repeater.count > 0 ? repeater.itemAt(repeater.count - 1) : null
        const item = last ? last.content : null
        if (!item || item.positionToRectangle === undefined)
            return last ? Qt.rect(0, last.y + last.height - 16, 0, 16) : Qt.rect(0, 0, 0, 0)
        const r = item.positionToRectangle(item.length)
        const p = item.mapToItem(view, r.x, r.y)
        return Qt.rect(p.x, p.y, r.width, r.height)
    }

    Repeater {
        id: repeater
        model: blocks

        delegate: Item {
            id: row
            required property string kind
            required property string html
            required property string code
            required property string language
            required property real spaceBefore
            readonly property Item content: loader.item

            width: view.width
            implicitHeight: spaceBefore + (loader.item ? loader.item.implicitHeight : 0)

            Loader {
                id: loader
                y: row.spaceBefore
                width: parent.width
                sourceComponent: row.kind === "code" ? codeComponent : richComponent
            }

            Component {
                id: richComponent
                Text {
                    text: row.html
                    textFormat: Text.RichText
                    wrapMode: Text.Wrap
                    font.pixelSize: view.fontPixels
                    color: view.textColor
                }
            }

            Component {
                id: codeComponent
                CodeBlock {
                    code: row.code
                    language: row.language
                    small: view.small
                }
            }
        }
    }
}
