import QtQuick
import Orvan

// Assistant text as Markdown: rich-text blocks and code blocks, spaced as the model says.
Column {
    id: view

    property alias text: blocks.text
    property alias small: blocks.small
    property real fontPixels: small ? Theme.fontTiny : Theme.fontBody
    property color textColor: Theme.text

    MarkdownModel { id: blocks }

    // Counts the changes of any block's text, whose layout then is new.
    property int revision: 0

    // Where the text ends, in this view's coordinates (the arguments only make callers' bindings
    // follow layout changes). Empty text ends at the top left.
    function endOfText(layoutHeight, layoutWidth, layoutRevision) {
        const last = repeater.count > 0 ? repeater.itemAt(repeater.count - 1) : null
        const item = last ? last.content : null // qmllint disable type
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
            readonly property Item content: loader.item as Item

            width: parent ? parent.width : 0
            implicitHeight: spaceBefore + (loader.item ? (loader.item as Item).implicitHeight : 0)

            Loader {
                id: loader
                y: row.spaceBefore
                width: parent.width
                sourceComponent: row.kind === "code" ? codeComponent : richComponent
            }

            Component {
                id: richComponent
                // An editor only for its selection and its character positions: the streaming
                // cursor goes after the last character.
                TextEdit {
                    readonly property MarkdownView owner: view // qmllint disable unqualified
                    text: row.html // qmllint disable unqualified
                    textFormat: TextEdit.RichText
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                    activeFocusOnPress: false
                    font.pixelSize: owner.fontPixels
                    color: owner.textColor
                    selectionColor: Theme.withAlpha(Theme.accent, 0.35)
                    selectedTextColor: owner.textColor
                    onTextChanged: view.revision++ // qmllint disable unqualified
                }
            }

            Component {
                id: codeComponent
                CodeBlock {
                    code: row.code // qmllint disable unqualified
                    language: row.language // qmllint disable unqualified
                    small: view.small // qmllint disable unqualified
                }
            }
        }
    }
}
