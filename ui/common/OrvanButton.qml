import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The app's button: four variants, two sizes.
Button {
    id: control

    property string variant: "primary"
    property string size: "md"
    readonly property var look: ViewLooks.button(variant, size)

    leftPadding: look.paddingX
    rightPadding: look.paddingX
    topPadding: look.paddingY
    bottomPadding: look.paddingY
    font.pixelSize: look.fontPixels
    font.weight: Font.Medium
    opacity: enabled ? 1 : 0.5
    hoverEnabled: true

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.hovered ? control.look.textHover : control.look.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Behavior on color { ColorAnimation { duration: Theme.hoverMs } }
    }

    background: Rectangle {
        radius: 6
        color: control.hovered ? control.look.backgroundHover : control.look.background
        border.width: control.look.border.a > 0 ? 1 : 0
        border.color: control.look.border
        Behavior on color { ColorAnimation { duration: Theme.hoverMs } }

        // The focus ring, outside the button.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -Theme.space0_75
            radius: 8
            color: "transparent"
            border.width: 2
            border.color: Theme.withAlpha(Theme.accent, 0.5)
            visible: control.visualFocus
        }
    }
}
