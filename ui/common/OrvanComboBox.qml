import QtQuick
import QtQuick.Controls.Basic
import Orvan

// A drop-down list in the app's colours.
ComboBox {
    id: box

    property color fillColor: Theme.bg
    property int cornerRadius: 6

    leftPadding: 8
    rightPadding: 20
    // Drawn as text: the style's own arrow image is a texture that outlives the window in the
    // software renderer.
    indicator: Text {
        x: box.width - width - 8
        anchors.verticalCenter: parent.verticalCenter
        text: "▼"
        font.pixelSize: 8
        color: Theme.textMuted
    }
    contentItem: Text {
        text: box.displayText
        font: box.font
        color: Theme.text
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: box.cornerRadius
        color: box.fillColor
        border.width: 1
        border.color: box.activeFocus ? Theme.accent : Theme.border
    }
}
