import QtQuick
import QtQuick.Controls.Basic
import Orvan

// Every task of the session, with its state, in a modal dialog that follows the list live.
ModalDialog {
    id: dialog

    required property TaskStripController controller

    objectName: "taskDialog"
    title: controller.dialogTitle

    ListView {
        id: list
        objectName: "taskList"
        width: parent.width
        height: Math.min(contentHeight, 384)
        clip: true
        interactive: contentHeight > height
        model: dialog.controller.tasks
        ScrollBar.vertical: OrvanScrollBar {}

        delegate: Item {
            id: row

            required property int index
            required property string subject
            required property string description
            required property string activeForm
            required property string status

            readonly property bool completed: status === "completed"
            readonly property bool inProgress: status === "in_progress"
            readonly property bool last: index === ListView.view.count - 1

            width: ListView.view.width
            height: Math.max(texts.height + (last ? 0 : 16), last ? 20 : 36)

            Canvas {
                id: icon
                width: 20
                height: 20
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    if (row.completed || row.inProgress) {
                        ctx.fillStyle = Theme.accent
                        ctx.beginPath()
                        ctx.arc(10, 10, 10, 0, 2 * Math.PI)
                        ctx.fill()
                        if (row.completed) {
                            ctx.strokeStyle = Theme.bg
                            ctx.lineWidth = 2
                            ctx.lineCap = "round"
                            ctx.lineJoin = "round"
                            ctx.beginPath()
                            ctx.moveTo(6, 10.5); ctx.lineTo(8.75, 13.25); ctx.lineTo(14, 7.5)
                            ctx.stroke()
                        } else {
                            ctx.fillStyle = Theme.bg
                            ctx.beginPath()
                            ctx.arc(10, 10, 3, 0, 2 * Math.PI)
                            ctx.fill()
                        }
                    } else {
                        ctx.strokeStyle = Theme.withAlpha(Theme.textMuted, 0.3)
                        ctx.lineWidth = 1.5
                        ctx.setLineDash([4 / 1.5, 3 / 1.5])
                        ctx.beginPath()
                        ctx.arc(10, 10, 8.5, 0, 2 * Math.PI)
                        ctx.stroke()
                    }
                }
                Connections {
                    target: row
                    function onStatusChanged() { icon.requestPaint() }
                }
            }

            // The line down to the next task.
            Rectangle {
                visible: !row.last
                x: 9.5
                y: 22
                width: 1
                height: Math.max(16, row.height - 24)
                color: Theme.border
            }

            Column {
                id: texts
                x: 32
                width: parent.width - 32
                spacing: Theme.space0_5

                Text {
                    width: parent.width
                    text: row.subject
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.strikeout: row.completed
                    color: row.inProgress ? Theme.text : Theme.textMuted
                }
                Text {
                    width: parent.width
                    visible: row.inProgress && row.activeForm.length > 0
                    text: row.activeForm
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.accent
                }
                Text {
                    width: parent.width
                    visible: row.description.length > 0
                    text: row.description
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.withAlpha(Theme.textMuted, 0.6)
                }
            }
        }
    }
}
