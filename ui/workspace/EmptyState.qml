import QtQuick
import Orvan

// What the conversation area shows with no session.
Item {
    id: empty

    signal newSession()
    objectName: "emptyState"

    Column {
        anchors.centerIn: parent
        spacing: 24

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            bottomPadding: 8
            text: "ORVAN"
            font.pixelSize: 24
            font.bold: true
            color: Theme.text
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Run multiple Claude sessions across your projects"
            font.pixelSize: 14
            color: Theme.textMuted
        }
        OrvanButton {
            objectName: "emptyNewSession"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "New Session"
            onClicked: empty.newSession()
        }
    }
}
