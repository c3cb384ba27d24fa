import QtQuick
import Orvan

// The face of a panel that floats over other content (a menu, a list, a dialog, a tooltip): an
// opaque fill with the half-transparent border drawn over it. A Rectangle's own border leaves its
// fill out from under the border, so what lies below would show through there.
Item {
    id: frame

    property color color: Theme.surface
    property color borderColor: Theme.border
    property real radius: 6

    Rectangle {
        anchors.fill: parent
        radius: frame.radius
        color: frame.color
    }
    Rectangle {
        anchors.fill: parent
        radius: frame.radius
        color: "transparent"
        border.width: 1
        border.color: frame.borderColor
    }
}
