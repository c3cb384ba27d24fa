import QtQuick
import Orvan

// One step of the task strip's track: a check for a completed task, a ring with a turning arc
// for the task in progress, a dashed ring for the others.
Item {
    id: marker

    property string status
    property int number

    readonly property bool completed: status === "completed"
    readonly property bool inProgress: status === "in_progress"

    width: 22
    height: 22

    Canvas {
        id: face
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const c = width / 2
            if (marker.completed) {
                ctx.fillStyle = Theme.accent
                ctx.beginPath()
                ctx.arc(c, c, 11, 0, 2 * Math.PI)
                ctx.fill()
                ctx.strokeStyle = Theme.bg
                ctx.lineWidth = 2
                ctx.lineCap = "round"
                ctx.lineJoin = "round"
                ctx.beginPath()
                ctx.moveTo(6.5, 11.5); ctx.lineTo(9.5, 14.5); ctx.lineTo(15.5, 8)
                ctx.stroke()
            } else if (marker.inProgress) {
                ctx.fillStyle = Theme.surface
                ctx.strokeStyle = Theme.accent
                ctx.lineWidth = 1.5
                ctx.beginPath()
                ctx.arc(c, c, 10, 0, 2 * Math.PI)
                ctx.fill()
                ctx.stroke()
            } else {
                ctx.strokeStyle = Theme.withAlpha(Theme.textMuted, 0.3)
                ctx.lineWidth = 1.5
                ctx.setLineDash([2, 2]) // dashes of 3 px at this line width
                ctx.beginPath()
                ctx.arc(c, c, 10, 0, 2 * Math.PI)
                ctx.stroke()
            }
        }
        Connections {
            target: marker
            function onStatusChanged() { face.requestPaint() }
        }
    }

    Text {
        anchors.centerIn: parent
        visible: !marker.completed
        text: marker.number
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontMicro
        font.weight: marker.inProgress ? 600 : 500
        color: marker.inProgress ? Theme.accent : Theme.withAlpha(Theme.textMuted, 0.3)
    }

    // Around the task in progress: a faint ring of radius 13 with an arc turning on it.
    Item {
        visible: marker.inProgress
        anchors.centerIn: parent
        width: 28
        height: 28

        Canvas {
            anchors.fill: parent
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = Theme.withAlpha(Theme.accent, 0.15)
                ctx.lineWidth = 1
                ctx.beginPath()
                ctx.arc(14, 14, 13, 0, 2 * Math.PI)
                ctx.stroke()
            }
        }

        Canvas {
            id: arc
            anchors.fill: parent
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = Theme.accent
                ctx.lineWidth = 2
                ctx.lineCap = "round"
                ctx.beginPath()
                ctx.arc(14, 14, 13, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI / 3)
                ctx.stroke()
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: Theme.spinMs
                loops: Animation.Infinite
                running: marker.inProgress && marker.visible
            }
        }
    }
}
