import QtQuick
import Orvan

// A choice of a question: its indicator (a circle, or a square for several answers), its label
// and description. Extra content (the Other input) goes under the label.
Rectangle {
    id: row

    property bool multi
    property bool selected
    property string label
    property string description
    default property alias extra: extraColumn.data
    signal clicked()

    implicitHeight: texts.height + 8
    radius: 4
    border.width: 1
    border.color: selected ? Theme.withAlpha(Theme.accent, 0.5) : "transparent"
    color: selected ? Theme.withAlpha(Theme.accent, 0.1)
                    : rowHover.hovered ? Theme.surfaceHover : "transparent"

    HoverHandler { id: rowHover }
    // A click into the Other input is the input's own, not the row's.
    MouseArea {
        anchors.fill: parent
        onClicked: function (mouse) {
            const p = extraColumn.mapFromItem(row, mouse.x, mouse.y)
            if (extraColumn.children.length > 0 && p.x >= 0 && p.y >= 0
                    && p.x <= extraColumn.width && p.y <= extraColumn.height)
                return
            row.clicked()
        }
    }

    Canvas {
        id: indicator
        x: 8
        y: 4 + 2
        width: 14
        height: 14
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 1
            ctx.beginPath()
            if (row.multi)
                ctx.roundedRect(0.5, 0.5, 13, 13, 3, 3)
            else
                ctx.arc(7, 7, 6.5, 0, 2 * Math.PI)
            if (row.selected) {
                ctx.fillStyle = Theme.accent
                ctx.fill()
                ctx.strokeStyle = Theme.accent
                ctx.stroke()
                if (row.multi) {
                    ctx.strokeStyle = Theme.bg
                    ctx.lineWidth = 2
                    ctx.lineCap = "round"
                    ctx.lineJoin = "round"
                    ctx.beginPath()
                    ctx.moveTo(3.5, 7.5); ctx.lineTo(6, 10); ctx.lineTo(10.5, 4.5)
                    ctx.stroke()
                } else {
                    ctx.fillStyle = Theme.bg
                    ctx.beginPath()
                    ctx.arc(7, 7, 3, 0, 2 * Math.PI)
                    ctx.fill()
                }
            } else {
                ctx.strokeStyle = Theme.withAlpha(Theme.textMuted, 0.4)
                ctx.stroke()
            }
        }
        Connections {
            target: row
            function onSelectedChanged() { indicator.requestPaint() }
            function onMultiChanged() { indicator.requestPaint() }
        }
    }

    Column {
        id: texts
        x: indicator.x + indicator.width + 8
        y: 4
        width: row.width - x - 8

        Text {
            width: parent.width
            text: row.label
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.text
        }
        Text {
            width: parent.width
            visible: row.description.length > 0
            text: row.description
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textMuted
        }
        Item {
            width: parent.width
            height: extraColumn.children.length > 0 ? 4 : 0
        }
        Column {
            id: extraColumn
            width: parent.width
        }
    }
}
