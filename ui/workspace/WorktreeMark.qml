import QtQuick
import Orvan

// A folder outline with a filled dot: the session runs in a linked worktree.
Canvas {
    id: mark

    property color color: Theme.teal400

    implicitWidth: 12
    implicitHeight: 12
    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = mark.color
        ctx.fillStyle = mark.color
        ctx.lineWidth = 1
        ctx.beginPath()
        ctx.moveTo(1.5, 3)
        ctx.lineTo(4.5, 3)
        ctx.lineTo(5.5, 4.5)
        ctx.lineTo(10.5, 4.5)
        ctx.lineTo(10.5, 10.5)
        ctx.lineTo(1.5, 10.5)
        ctx.closePath()
        ctx.stroke()
        ctx.beginPath()
        ctx.arc(6, 7.5, 1.6, 0, 2 * Math.PI)
        ctx.fill()
    }
}
