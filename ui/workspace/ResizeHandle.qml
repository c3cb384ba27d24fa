import QtQuick
import Orvan

// A thin handle that reports where a drag started and where the pointer is now; the pointer is
// followed anywhere in the window until the button is released.
Rectangle {
    id: handle

    signal dragStarted(real x)
    signal dragMoved(real x)

    color: area.pressed ? Theme.withAlpha(Theme.accent, 0.6)
         : area.containsMouse ? Theme.withAlpha(Theme.accent, 0.4) : "transparent"

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.SplitHCursor
        onPressed: (mouse) => handle.dragStarted(mapToItem(null, mouse.x, mouse.y).x)
        onPositionChanged: (mouse) => {
            if (pressed)
                handle.dragMoved(mapToItem(null, mouse.x, mouse.y).x)
        }
    }
}
