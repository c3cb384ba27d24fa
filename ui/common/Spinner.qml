import QtQuick
import Orvan

// A ring with its right quarter open, turning once a second.
Item {
    id: spinner

    property int size: 16
    property color color: Theme.text

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Animation
    Accessible.name: "Loading..."

    Canvas {
        id: ring
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const line = 2
            const r = (Math.min(width, height) - line) / 2
            ctx.lineWidth = line
            ctx.strokeStyle = spinner.color
            ctx.beginPath()
            // Open between -45° and 45°: the right quarter.
            ctx.arc(width / 2, height / 2, r, Math.PI / 4, 2 * Math.PI - Math.PI / 4)
            ctx.stroke()
        }
        Connections {
            target: spinner
            function onColorChanged() { ring.requestPaint() }
        }
    }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: Theme.spinMs
        loops: Animation.Infinite
        running: spinner.visible
    }
}
