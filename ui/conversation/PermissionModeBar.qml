import QtQuick
import Orvan

// The three permission modes as a pill, and the session's branch at the right end.
Item {
    id: bar

    required property ComposerController controller

    implicitHeight: Math.max(pill.height, branch.height)

    Rectangle {
        id: pill
        x: 16
        width: modeRow.width + 4
        height: modeRow.height + 4
        radius: height / 2
        color: Theme.surface

        Row {
            id: modeRow
            x: 2
            y: 2

            Repeater {
                model: bar.controller.modes

                Rectangle {
                    id: modeButton

                    required property string modelData
                    readonly property ComposerController controller: bar.controller // qmllint disable unqualified
                    readonly property bool current: controller.permissionMode === modelData

                    objectName: "modeButton_" + modelData
                    width: modeLabel.implicitWidth + 20
                    height: modeLabel.implicitHeight + 4
                    radius: height / 2
                    color: current ? Theme.surfaceHover : "transparent"

                    Text {
                        id: modeLabel
                        anchors.centerIn: parent
                        text: modeButton.controller.modeLabel(modeButton.modelData)
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontTiny
                        color: modeButton.current ? modeButton.controller.modeColor(modeButton.modelData)
                                                  : modeHover.hovered ? Theme.text : Theme.textMuted
                        Behavior on color { ColorAnimation { duration: Theme.hoverMs } }
                    }

                    HoverHandler { id: modeHover }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: modeButton.controller.setMode(modeButton.modelData)
                    }
                }
            }
        }
    }

    Row {
        id: branch
        objectName: "branchBadge"
        anchors.right: parent.right
        anchors.rightMargin: Theme.space4
        anchors.verticalCenter: pill.verticalCenter
        spacing: Theme.space1_5
        visible: bar.controller.gitBranch.length > 0

        // A branch: two commits on a line and a third forking off it.
        Canvas {
            width: 12
            height: 12
            anchors.verticalCenter: parent.verticalCenter
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = Theme.textMuted
                ctx.lineWidth = 1.2
                ctx.beginPath()
                ctx.moveTo(3.5, 2); ctx.lineTo(3.5, 10)
                ctx.moveTo(9, 4.5); ctx.bezierCurveTo(9, 7, 3.5, 6.5, 3.5, 9)
                ctx.stroke()
                for (const [x, y] of [[3.5, 2], [3.5, 10.5], [9, 3]]) {
                    ctx.beginPath()
                    ctx.arc(x, y, 1.4, 0, 2 * Math.PI)
                    ctx.fillStyle = Theme.textMuted
                    ctx.fill()
                }
            }
        }

        Text {
            objectName: "branchName"
            anchors.verticalCenter: parent.verticalCenter
            text: bar.controller.gitBranch
            width: Math.min(implicitWidth, 200)
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTiny
            color: Theme.textMuted
        }

        Rectangle {
            objectName: "worktreeBadge"
            visible: bar.controller.isWorktree
            anchors.verticalCenter: parent.verticalCenter
            width: worktreeText.implicitWidth + 12
            height: worktreeText.implicitHeight + 4
            radius: height / 2
            color: Theme.withAlpha(Theme.teal500, 0.15)

            Text {
                id: worktreeText
                anchors.centerIn: parent
                text: "worktree"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMicro
                font.weight: Font.Medium
                color: Theme.teal400
            }
        }
    }
}
