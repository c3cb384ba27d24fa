import QtQuick
import Orvan

// The bar after text that is still arriving. It pulses only while it shows: an idle window
// draws nothing.
Rectangle {
    id: cursor

    property bool small: false

    width: small ? 4 : 6
    height: small ? 12 : 16
    radius: 2
    color: Theme.withAlpha(Theme.accent, 0.7)

    SequentialAnimation on opacity {
        running: cursor.visible
        loops: Animation.Infinite
        NumberAnimation { to: 0.5; duration: Theme.pulseMs / 2; easing.type: Easing.InOutQuad }
        NumberAnimation { to: 1; duration: Theme.pulseMs / 2; easing.type: Easing.InOutQuad }
    }
}
