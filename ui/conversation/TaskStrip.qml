import QtQuick
import Orvan

// The session's task list at a glance: what is being done, how far along it is, and a track of
// steps. A click opens the whole list.
Item {
    id: strip

    property string sessionId
    readonly property alias controller: tasks

    visible: tasks.shown
    implicitHeight: visible ? content.height + 20 + 1 : 0

    TaskStripController {
        id: tasks
        sessionId: strip.sessionId
    }

    Rectangle {
        anchors.fill: parent
        color: stripHover.hovered ? Theme.withAlpha(Theme.surfaceHover, 0.5) : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.hoverMs } }
    }

    HoverHandler { id: stripHover }
    MouseArea {
        objectName: "taskStripTap"
        anchors.fill: parent
        onClicked: dialog.open()
    }

    Column {
        id: content
        x: 16
        y: 10
        width: parent.width - 32
        spacing: Theme.space2

        Item {
            width: parent.width
            height: Math.max(statusText.height, countText.height)

            Text {
                id: statusText
                objectName: "taskStatus"
                width: parent.width - countText.width - 12
                text: tasks.statusText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: Font.Medium
                color: tasks.complete ? Theme.accent : Theme.textMuted
            }
            Text {
                id: countText
                objectName: "taskCount"
                anchors.right: parent.right
                text: tasks.countText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.withAlpha(Theme.textMuted, 0.5)
            }
        }

        Item {
            id: track
            width: parent.width
            height: 22

            readonly property int count: markerRepeater.count
            readonly property real room: width - (overflow.visible ? overflow.width + 8 : 0)
            // Connectors share the free width, but never shrink below 8 px.
            readonly property real gap: count > 1 ? Math.max(8, (room - count * 22) / (count - 1)) : 0

            Repeater {
                id: markerRepeater
                model: tasks.markers

                Item {
                    id: step

                    required property int index
                    required property string status
                    readonly property real gap: track.gap // qmllint disable unqualified
                    readonly property int stepCount: track.count // qmllint disable unqualified

                    x: index * (22 + gap)
                    width: 22
                    height: 22

                    StepMarker {
                        objectName: "stepMarker_" + step.index
                        status: step.status
                        number: step.index + 1
                    }

                    // The connector to the next marker.
                    Canvas {
                        id: connector
                        visible: step.index < step.stepCount - 1
                        x: 22
                        width: step.gap
                        height: 22
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.beginPath()
                            if (step.status === "completed") {
                                ctx.strokeStyle = Theme.accent
                                ctx.lineWidth = 2
                            } else {
                                ctx.strokeStyle = Theme.withAlpha(Theme.textMuted, 0.2)
                                ctx.lineWidth = 1
                                ctx.setLineDash([3, 3])
                            }
                            ctx.moveTo(0, 11)
                            ctx.lineTo(width, 11)
                            ctx.stroke()
                        }
                        onWidthChanged: requestPaint()
                        Connections {
                            target: step
                            function onStatusChanged() { connector.requestPaint() }
                        }
                    }
                }
            }

            Text {
                id: overflow
                objectName: "taskOverflow"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: text.length > 0
                text: tasks.overflowText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textMuted
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.border
    }

    TaskDialog {
        id: dialog
        controller: tasks
    }
}
