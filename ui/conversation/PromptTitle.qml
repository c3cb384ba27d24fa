import QtQuick
import Orvan

// A prompt's title row: the dot, the title, and for edits and writes the file path.
Item {
    id: title

    property string text
    property color tint: Theme.warning
    property string path
    property string note       // at the right end, e.g. "3 lines"
    property bool replaceAll

    implicitHeight: Math.max(label.implicitHeight, pathText.implicitHeight)

    Rectangle {
        id: dot
        width: 8
        height: 8
        radius: 4
        color: title.tint
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: label
        x: dot.width + 8
        anchors.verticalCenter: parent.verticalCenter
        text: title.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        font.weight: Font.Medium
        color: title.tint
    }
    Text {
        id: pathText
        objectName: "promptPath"
        x: label.x + label.width + 8
        width: Math.min(implicitWidth, (noteText.visible ? noteText.x - 8 : title.width)
                        - x - (chip.visible ? chip.width + 8 : 0))
        anchors.verticalCenter: parent.verticalCenter
        visible: title.path.length > 0
        text: title.path
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textMuted

        HoverHandler { id: pathHover }
        OrvanToolTip {
            delay: 500
            visible: pathHover.hovered
            text: title.path
        }
    }
    Rectangle {
        id: chip
        objectName: "replaceAllChip"
        visible: title.replaceAll
        x: pathText.x + pathText.width + 8
        anchors.verticalCenter: parent.verticalCenter
        width: chipText.implicitWidth + 12
        height: chipText.implicitHeight + 4
        radius: 4
        color: Theme.withAlpha(Theme.warning, 0.1)
        Text {
            id: chipText
            anchors.centerIn: parent
            text: "replace all"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.withAlpha(Theme.warning, 0.7)
        }
    }
    Text {
        id: noteText
        objectName: "promptNote"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: title.note.length > 0
        text: title.note
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textMuted
    }
}
