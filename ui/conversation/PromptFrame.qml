import QtQuick
import Orvan

// The band a prompt sits in: a top border and a faint background in the prompt's colour.
Rectangle {
    id: frame

    property color tint: Theme.warning
    property real insetX: 16
    property real insetY: 12
    default property alias content: inner.data

    implicitHeight: inner.childrenRect.height + 2 * insetY
    color: Theme.withAlpha(tint, 0.05)

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.withAlpha(frame.tint, 0.3)
    }

    Item {
        id: inner
        x: frame.insetX
        y: frame.insetY
        width: parent.width - 2 * frame.insetX
        height: childrenRect.height
    }
}
