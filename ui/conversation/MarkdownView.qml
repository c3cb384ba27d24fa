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

    Repeater {
        model: blocks

        delegate: Item {
            id: row
            required property string kind
            required property string html
            required property string code
            required property string language
            required property real spaceBefore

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
