import QtQuick
import Orvan

// What the conversation area shows with no session.
Item {
    id: empty

    signal newSession()
    objectName: "emptyState"

    Column {
        anchors.centerIn: parent
        spacing: Theme.space6

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            bottomPadding: Theme.space2
            text: "ORVAN"
            font.pixelSize: Theme.fontDisplay
            font.bold: true
            color: Theme.text
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Run multiple Claude sessions across your projects"
            font.pixelSize: Theme.fontBody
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
