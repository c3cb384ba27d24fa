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
    // Rows as compact as the field itself.
    delegate: ItemDelegate {
        id: choice
        required property int index
        required property var modelData
        readonly property ComboBox owner: box // qmllint disable unqualified
        width: owner.width
        height: Math.max(24, owner.height - 2)
        leftPadding: 8
        highlighted: owner.highlightedIndex === index
        contentItem: Text {
            text: choice.modelData
            font: choice.owner.font
            color: Theme.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: choice.highlighted ? Theme.surfaceHover : "transparent"
        }
    }
    popup.background: Rectangle {
        radius: box.cornerRadius
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }
}
