import QtQuick
import Orvan

// One message of the conversation, drawn by its role: a system line, the user's bubble, or the
// assistant's items. User messages that only carry results draw nothing.
Item {
    id: row

    required property string role
    required property bool typed
    required property var texts
    required property var items
    property OpenFlags openFlags: OpenFlags {}
    signal reviewPlan(string planSummary)

    implicitHeight: loader.item ? (loader.item as Item).implicitHeight : 0

    Loader {
        id: loader
        width: row.width
        sourceComponent: row.role === "system" ? systemLine
                       : row.role === "user" ? (row.typed ? userBubble : null)
                       : row.role === "assistant" ? assistant : null
    }

    Component {
        id: systemLine
        Item {
            implicitHeight: line.implicitHeight + 16
            Flow {
                id: line
                x: 16
                y: 8
                width: parent.width - 32
                spacing: Theme.space2
                Repeater {
                    model: row.texts // qmllint disable unqualified
                    Text {
                        required property string modelData
                        objectName: "systemText"
                        text: modelData
                        width: Math.min(implicitWidth, parent ? parent.width : 0)
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontSmall
                        font.italic: true
                        color: Theme.textMuted
                    }
                }
            }
        }
    }

    Component {
        id: userBubble
        Item {
            implicitHeight: bubble.height + 24
            Item {
                id: bubble
                objectName: "userBubble"
                readonly property real maxWidth: (parent.width - 32) * 0.8
                x: parent.width - 16 - width
                y: 12
                width: bubbleText.width + 32
                height: bubbleText.height + 20
                // Rounded everywhere but the bottom right, where the bubble points to its sender.
                Canvas {
                    id: shape
                    anchors.fill: parent
                    onWidthChanged: requestPaint()
                    onHeightChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        const w = width, h = height, r = Math.min(16, h / 2), s = 4
                        ctx.fillStyle = Theme.withAlpha(Theme.accent, 0.15)
                        ctx.beginPath()
                        ctx.moveTo(r, 0)
                        ctx.lineTo(w - r, 0)
                        ctx.arcTo(w, 0, w, r, r)
                        ctx.lineTo(w, h - s)
                        ctx.arcTo(w, h, w - s, h, s)
                        ctx.lineTo(r, h)
                        ctx.arcTo(0, h, 0, h - r, r)
                        ctx.lineTo(0, r)
                        ctx.arcTo(0, 0, r, 0, r)
                        ctx.closePath()
                        ctx.fill()
                    }
                }
                Column {
                    id: bubbleText
                    // The widest line decides the bubble's width, up to its maximum.
                    readonly property real widest: {
                        let w = 0
                        for (let i = 0; i < children.length; ++i)
                            w = Math.max(w, children[i].implicitWidth || 0)
                        return w
                    }
                    x: 16
                    y: 10
                    width: Math.min(bubble.maxWidth - 32, widest)
                    spacing: Theme.space2
                    Repeater {
                        model: row.texts // qmllint disable unqualified
                        TextEdit {
                            required property string modelData
                            objectName: "userText"
                            width: parent ? parent.width : 0
                            text: modelData
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            readOnly: true
                            selectByMouse: true
                            font.pixelSize: Theme.fontBody
                            color: Theme.text
                        }
                    }
                }
            }
        }
    }

    Component {
        id: assistant
        Item {
            implicitHeight: column.implicitHeight + 24
            AssistantItems {
                id: column
                x: 16
                y: 12
                width: parent.width - 32
                items: row.items // qmllint disable unqualified
                openFlags: row.openFlags // qmllint disable unqualified
                onReviewPlan: (planSummary) => row.reviewPlan(planSummary) // qmllint disable unqualified
            }
        }
    }
}
