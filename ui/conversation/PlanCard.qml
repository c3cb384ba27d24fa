import QtQuick
import QtQuick.Layouts
import Orvan

// The plan Claude submitted: "Finalizing plan..." until its text is known (or a note that none
// came, once the session stopped working), then a card whose "Review Plan" button asks for the
// plan window.
Item {
    id: planCard

    property string planText
    property string planSummary
    property bool working: true
    property string pendingText: "Finalizing plan..."
    signal reviewPlan()

    readonly property bool finalizing: planText.length === 0
    readonly property color teal: Theme.teal400

    implicitWidth: 480
    implicitHeight: finalizing ? finalizingRow.implicitHeight + 16 : frame.height + 16

    Row {
        id: finalizingRow
        objectName: "planFinalizing"
        visible: planCard.finalizing
        x: 16
        y: 8
        spacing: Theme.space2

        SegmentRing {
            anchors.verticalCenter: parent.verticalCenter
            visible: planCard.working
            size: 12
            ringColor: Theme.withAlpha(planCard.teal, 0.3)
            segmentColor: planCard.teal
        }
        Text {
            objectName: "planPendingText"
            text: planCard.pendingText
            color: planCard.teal
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
        }
    }

    Rectangle {
        id: frame
        objectName: "planCardFrame"
        visible: !planCard.finalizing
        y: 8
        width: planCard.width
        height: layout.implicitHeight + 24
        radius: 8
        border.width: 1
        border.color: Theme.withAlpha(planCard.teal, 0.3)
        color: Theme.withAlpha(Theme.teal500, 0.05)

        RowLayout {
            id: layout
            anchors.fill: parent
            anchors.leftMargin: Theme.space4
            anchors.rightMargin: Theme.space4
            anchors.topMargin: Theme.space3
            anchors.bottomMargin: Theme.space3
            spacing: Theme.space3

            Rectangle {
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                radius: 8
                color: Theme.withAlpha(Theme.teal500, 0.15)

                // A page: a rounded outline with three lines, the last one shorter.
                Canvas {
                    id: documentIcon
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.strokeStyle = planCard.teal
                        ctx.lineWidth = 1.5
                        ctx.lineCap = "round"
                        ctx.beginPath()
                        ctx.roundedRect(2.75, 1.75, 10.5, 12.5, 2, 2)
                        ctx.stroke()
                        ctx.beginPath()
                        ctx.moveTo(5.5, 5.5); ctx.lineTo(10.5, 5.5)
                        ctx.moveTo(5.5, 8); ctx.lineTo(10.5, 8)
                        ctx.moveTo(5.5, 10.5); ctx.lineTo(8.5, 10.5)
                        ctx.stroke()
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0

                Text {
                    objectName: "planTitle"
                    text: "Implementation Plan"
                    color: planCard.teal
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.Medium
                }
                Text {
                    objectName: "planSummaryText"
                    Layout.fillWidth: true
                    visible: planCard.planSummary.length > 0
                    text: planCard.planSummary
                    textFormat: Text.PlainText
                    color: Theme.textMuted
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                }
            }

            Rectangle {
                id: reviewButton
                objectName: "reviewPlanButton"
                implicitWidth: reviewText.implicitWidth + 24
                implicitHeight: reviewText.implicitHeight + 12
                radius: 6
                color: Theme.withAlpha(Theme.teal500, reviewArea.containsMouse ? 0.25 : 0.15)
                Behavior on color { ColorAnimation { duration: Theme.hoverMs } }
                Accessible.role: Accessible.Button
                Accessible.name: reviewText.text

                Text {
                    id: reviewText
                    anchors.centerIn: parent
                    text: "Review Plan"
                    color: reviewArea.containsMouse ? Theme.teal300 : planCard.teal
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.Medium
                    Behavior on color { ColorAnimation { duration: Theme.hoverMs } }
                }

                MouseArea {
                    id: reviewArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: planCard.reviewPlan()
                }
            }
        }
    }
}
