import QtQuick
import QtQuick.Controls.Basic
import Orvan

// How much of the context window the last turn used: the percentage and a small filled track.
Row {
    id: meter

    property double percent: 0
    property string label
    property string tooltip
    property color fill: Theme.success

    objectName: "contextMeter"
    spacing: Theme.space2

    HoverHandler { id: hover }
    OrvanToolTip {
        visible: hover.hovered
        text: meter.tooltip
    }

    Text {
        objectName: "contextLabel"
        text: meter.label
        font.pixelSize: Theme.fontSmall
        color: Theme.textMuted
        anchors.verticalCenter: parent.verticalCenter
    }

    Rectangle {
        width: 80
        height: 6
        radius: 3
        color: Theme.surface
        anchors.verticalCenter: parent.verticalCenter

        Rectangle {
            objectName: "contextFill"
            width: parent.width * Math.min(meter.percent, 100) / 100
            height: parent.height
            radius: 3
            color: meter.fill
            Behavior on width { NumberAnimation { duration: 300 } }
        }
    }
}
