import QtQuick
import Orvan

// A branch: two commits on a line and one on a side line that joins it.
Canvas {
    id: glyph

    property int size: 16
    property color color: Theme.textMuted

    width: size
    height: size
    onColorChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = size / 16
        ctx.strokeStyle = glyph.color
        ctx.lineWidth = 1.5 * s
        ctx.lineCap = "round"
        const dot = (x, y) => { ctx.beginPath(); ctx.arc(x * s, y * s, 1.8 * s, 0, 2 * Math.PI); ctx.stroke() }
        dot(4.5, 3.5)
        dot(4.5, 12.5)
        dot(11.5, 5)
        ctx.beginPath()
        ctx.moveTo(4.5 * s, 5.3 * s)
        ctx.lineTo(4.5 * s, 10.7 * s)
        ctx.moveTo(11.5 * s, 6.8 * s)
        ctx.bezierCurveTo(11.5 * s, 10 * s, 4.5 * s, 8 * s, 4.5 * s, 10.7 * s)
        ctx.stroke()
    }
}
