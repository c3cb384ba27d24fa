import QtQuick
import QtQuick.Controls.Basic
import Orvan

// A session's plan in a window of its own, following the plan as Claude rewrites it.
Rectangle {
    id: root
    property var shell
    property var params: ({})
    objectName: "planView"
    color: Theme.bg

    PlanViewModel {
        id: plan
        sessionId: root.params.sessionId ?? ""
    }

    Text {
        objectName: "planNoSession"
        visible: plan.sessionId === ""
        anchors.centerIn: parent
        text: "No session ID provided"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textMuted
    }

    Column {
        anchors.fill: parent
        visible: plan.sessionId !== ""

        Rectangle {
            objectName: "planHeader"
            width: parent.width
            height: headerRow.implicitHeight + 24
            color: Theme.withAlpha(Theme.teal500, 0.05)

            Row {
                id: headerRow
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.space2
                Rectangle {
                    width: 8
                    height: 8
                    radius: 4
                    color: Theme.teal400
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "Plan"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.Medium
                    color: Theme.teal400
                }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.withAlpha(Theme.teal400, 0.2)
            }
        }

        Item {
            width: parent.width
            height: parent.height - y

            Text {
                objectName: "planLoading"
                visible: plan.text === ""
                anchors.centerIn: parent
                text: "Loading plan..."
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textMuted
            }

            Flickable {
                id: body
                objectName: "planBody"
                anchors.fill: parent
                visible: plan.text !== ""
                clip: true
                contentWidth: width
                contentHeight: markdown.implicitHeight + 32
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: OrvanScrollBar {}

                MarkdownView {
                    id: markdown
                    objectName: "planMarkdown"
                    x: 24
                    y: 16
                    width: body.width - 48
                    text: plan.text
                }
            }
        }
    }
}
