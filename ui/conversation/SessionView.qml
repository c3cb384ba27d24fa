import QtQuick
import QtQuick.Layouts
import Orvan

// The column of the shown session: header, task strip, conversation, activity line, the pending
// permission prompt and the composer. An archived session is shown read-only.
Item {
    id: root

    property alias session: model
    objectName: "sessionView"

    SessionViewModel { id: model }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: model.hasSession

        // Header bar.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: header.implicitHeight + 16
            color: "transparent"

            RowLayout {
                id: header
                x: 16
                y: 8
                width: parent.width - 32
                spacing: 8

                Item {
                    id: modelPickerSlot
                    objectName: "modelPickerSlot"
                    Layout.preferredHeight: 24
                    Layout.preferredWidth: childrenRect.width
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.model
                        font.pixelSize: 12
                        color: Theme.textMuted
                    }
                }

                Item {
                    id: extensionsSlot
                    objectName: "extensionsSlot"
                    Layout.preferredWidth: 0
                }

                ContextMeter {
                    visible: model.contextVisible
                    percent: model.contextPercent
                    label: model.contextLabel
                    tooltip: model.contextTooltip
                    fill: model.contextColor
                }

                Item { Layout.fillWidth: true }

                OrvanButton {
                    objectName: "stopButton"
                    visible: model.showStop
                    text: "Stop"
                    variant: "danger"
                    size: "sm"
                    onClicked: model.stop()
                }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        Item {
            id: taskStripSlot
            objectName: "taskStripSlot"
            Layout.fillWidth: true
            Layout.preferredHeight: childrenRect.height
        }

        ConversationView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            session: model
        }

        Loader {
            Layout.fillWidth: true
            active: model.showActivity
            visible: active
            sourceComponent: ActivityLine {}
        }

        Item {
            id: promptSlot
            objectName: "promptSlot"
            Layout.fillWidth: true
            Layout.preferredHeight: childrenRect.height
            visible: model.showPrompt
        }

        Item {
            id: composerSlot
            objectName: "composerSlot"
            Layout.fillWidth: true
            Layout.preferredHeight: childrenRect.height
            visible: model.showComposer
        }
    }
}
