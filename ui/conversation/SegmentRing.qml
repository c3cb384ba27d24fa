import QtQuick
import Orvan

// A ring turning once a second, its top quarter drawn in a second colour.
Item {
    id: ring

    property int size: 12
    property color ringColor: Theme.withAlpha(Theme.accent, 0.5)
    property color segmentColor: Theme.accent
    property real lineWidth: 2

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Animation

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = (Math.min(width, height) - ring.lineWidth) / 2
            ctx.lineWidth = ring.lineWidth
            ctx.strokeStyle = ring.ringColor
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = ring.segmentColor
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -3 * Math.PI / 4, -Math.PI / 4)
            ctx.stroke()
        }
        Connections {
            target: ring
            function onRingColorChanged() { canvas.requestPaint() }
            function onSegmentColorChanged() { canvas.requestPaint() }
        }
    }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: Theme.spinMs
        loops: Animation.Infinite
        running: ring.visible
    }
}
