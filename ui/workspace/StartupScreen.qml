import QtQuick
import QtQuick.Controls.Basic
import Orvan

// What the main window shows while it starts: the step's progress, or why it failed.
Rectangle {
    id: screen

    required property var sequence

    objectName: "startupScreen"
    color: Theme.bg

    Column {
        anchors.centerIn: parent
        width: 288
        spacing: Theme.space5

        Text {
            text: "Orvan"
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
            color: Theme.text
        }

        Column {
            visible: !screen.sequence.failed
            width: parent.width
            spacing: Theme.space5

            Rectangle {
                objectName: "startupTrack"
                width: parent.width
                height: 6
                radius: 3
                color: Theme.surface

                Rectangle {
                    objectName: "startupFill"
                    height: parent.height
                    radius: 3
                    color: Theme.accent
                    width: parent.width * screen.sequence.progress / 100
                    Behavior on width { NumberAnimation { duration: 500; easing.type: Easing.OutCubic } }
                }
            }

            Text {
                objectName: "startupLabel"
                text: screen.sequence.label
                font.pixelSize: Theme.fontSmall
                color: Theme.textMuted
            }
        }

        Column {
            visible: screen.sequence.failed
            width: parent.width
            spacing: Theme.space3

            Text {
                objectName: "startupFailed"
                text: "Failed to start"
                font.pixelSize: Theme.fontBody
                font.weight: Font.Medium
                color: Theme.error
            }

            ScrollView {
                width: parent.width
                height: Math.min(errorText.implicitHeight, 192)
                clip: true
                ScrollBar.vertical: OrvanScrollBar {}

                Text {
                    id: errorText
                    objectName: "startupError"
                    width: 288
                    text: screen.sequence.error
                    font.pixelSize: Theme.fontSmall
                    font.family: Theme.fontFamily
                    color: Theme.textMuted
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }
    }
}
