import QtQuick
import Orvan

// Where Claude entered plan mode.
Item {
    id: marker

    implicitWidth: row.implicitWidth + 32
    implicitHeight: row.implicitHeight + 16

    Row {
        id: row
        x: 16
        y: 8
        spacing: Theme.space2

        Rectangle {
            objectName: "planModeDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: Theme.teal400
        }

        Text {
            objectName: "planModeText"
            text: "Entered Plan Mode"
            color: Theme.teal400
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
        }
    }
}
