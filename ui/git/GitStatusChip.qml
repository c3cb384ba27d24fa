import QtQuick
import Orvan

// A file's status letter on a square of its colour; a letter without a colour of its own is muted.
Rectangle {
    id: chip

    property string text
    property color hue: "transparent"
    readonly property bool coloured: hue.a > 0

    width: 16
    height: 16
    radius: 3
    color: coloured ? Theme.withAlpha(hue, 0.15) : Theme.surfaceHover
    Text {
        anchors.centerIn: parent
        text: chip.text
        color: chip.coloured ? chip.hue : Theme.textMuted
        font.pixelSize: Theme.fontMicro
        font.bold: true
    }
}
