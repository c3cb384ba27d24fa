import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The app's scroll bar: 6 px, no track, a rounded thumb that lightens under the pointer. Shown
// whenever the content overflows, as the page's scroll bars are.
ScrollBar {
    id: control

    padding: 0
    minimumSize: 0.05
    visible: control.size < 1.0
    policy: ScrollBar.AlwaysOn

    background: Item {}

    contentItem: Rectangle {
        implicitWidth: Theme.scrollBarSize
        implicitHeight: Theme.scrollBarSize
        radius: Theme.scrollBarRadius
        color: control.hovered || control.pressed ? Theme.scrollThumbHover : Theme.scrollThumb
    }
}
