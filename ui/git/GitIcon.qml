import QtQuick
import Orvan

// The git panel's small icons, drawn on a 16-unit grid: "tick-none", "tick-some", "tick-all",
// "refresh", "fetch", "pull", "push", "stash", "pop", "sparkle", "close", "triangle", "updown".
Canvas {
    id: icon

    property string name
    property int size: 14
    property color color: Theme.textMuted
    // What a ticked box's check mark is stroked in.
    property color cutColor: Theme.bg

    width: size
    height: size
    onColorChanged: requestPaint()
    onNameChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = size / 16
        ctx.scale(s, s)
        ctx.strokeStyle = icon.color
        ctx.fillStyle = icon.color
        ctx.lineWidth = 1.5
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        const line = (points) => {
            ctx.beginPath()
            ctx.moveTo(points[0], points[1])
            for (let i = 2; i < points.length; i += 2)
                ctx.lineTo(points[i], points[i + 1])
            ctx.stroke()
        }
        const box = (x, y, w, h, r) => {
            ctx.beginPath()
            ctx.roundedRect(x, y, w, h, r, r)
        }
        const star = (cx, cy, r) => {
            const n = r * 0.28
            ctx.beginPath()
            ctx.moveTo(cx, cy - r)
            ctx.quadraticCurveTo(cx + n, cy - n, cx + r, cy)
            ctx.quadraticCurveTo(cx + n, cy + n, cx, cy + r)
            ctx.quadraticCurveTo(cx - n, cy + n, cx - r, cy)
            ctx.quadraticCurveTo(cx - n, cy - n, cx, cy - r)
            ctx.fill()
        }
        const arcArrow = (from, to) => {
            ctx.beginPath()
            ctx.arc(8, 8, 5.5, from, to, false)
            ctx.stroke()
            const x = 8 + 5.5 * Math.cos(to), y = 8 + 5.5 * Math.sin(to)
            // The head points along the arc's direction at its end.
            const dx = -Math.sin(to), dy = Math.cos(to)
            const px = -dy, py = dx
            line([x - dx * 2.5 + px * 2.2, y - dy * 2.5 + py * 2.2, x, y,
                  x - dx * 2.5 - px * 2.2, y - dy * 2.5 - py * 2.2])
        }
        switch (name) {
        case "tick-none":
            box(2, 2, 12, 12, 2.5); ctx.stroke(); break
        case "tick-some":
            box(2, 2, 12, 12, 2.5); ctx.stroke(); line([5, 8, 11, 8]); break
        case "tick-all":
            box(1.5, 1.5, 13, 13, 2.5); ctx.fill()
            ctx.strokeStyle = icon.cutColor
            ctx.lineWidth = 1.8
            line([4.5, 8.2, 7, 10.7, 11.5, 5.5])
            break
        case "refresh":
            arcArrow(Math.PI * 1.05, Math.PI * 1.85)
            arcArrow(Math.PI * 0.05, Math.PI * 0.85)
            break
        case "fetch":
            line([8, 2, 8, 10]); line([4.5, 6.5, 8, 10, 11.5, 6.5]); line([3, 13.5, 13, 13.5]); break
        case "pull":
            line([8, 2.5, 8, 13]); line([4, 9, 8, 13, 12, 9]); break
        case "push":
            line([8, 13.5, 8, 3]); line([4, 7, 8, 3, 12, 7]); break
        case "stash":
            box(2.5, 3.5, 11, 3.5, 1); ctx.stroke(); box(2.5, 9, 11, 3.5, 1); ctx.stroke(); break
        case "pop":
            box(2.5, 10.5, 11, 3, 1); ctx.stroke(); line([8, 8, 8, 2]); line([5, 5, 8, 2, 11, 5]); break
        case "sparkle":
            star(6.5, 9.5, 5.5)
            ctx.globalAlpha = 0.6
            star(12.5, 3.5, 2.8)
            break
        case "close":
            line([4, 4, 12, 12]); line([12, 4, 4, 12]); break
        case "triangle":
            ctx.beginPath(); ctx.moveTo(6, 3.5); ctx.lineTo(11.5, 8); ctx.lineTo(6, 12.5)
            ctx.closePath(); ctx.fill(); break
        case "updown":
            line([8, 2, 8, 14]); line([5, 5, 8, 2, 11, 5]); line([5, 11, 8, 14, 11, 11]); break
        }
    }
}
