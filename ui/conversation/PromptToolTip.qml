import QtQuick
import QtQuick.Controls.Basic
import Orvan

// A tooltip in the app's colours.
ToolTip {
    id: tip
    delay: 500
    contentItem: Text {
        text: tip.text
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.text
        wrapMode: Text.WrapAnywhere
    }
    background: Rectangle {
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        radius: 4
    }
}
