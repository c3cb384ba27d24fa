import QtQuick
import QtQuick.Controls.Basic
import Orvan

// A session's status: a spinner while running, otherwise a coloured dot with its label as tooltip.
Item {
    id: badge

    property string status: "idle"
    readonly property var look: ViewLooks.badge(status)

    // One box for the spinner and the smaller dot, so that what follows does not shift when
    // the status changes.
    implicitWidth: 12
    implicitHeight: 12

    Spinner {
        anchors.centerIn: parent
        visible: badge.look.spinner
        size: badge.look.size
        color: badge.look.color
    }

    Rectangle {
        id: dot
        objectName: "statusDot"
        anchors.centerIn: parent
        visible: !badge.look.spinner
        width: badge.look.size
        height: badge.look.size
        radius: width / 2
        color: badge.look.color

        HoverHandler { id: hover }
        OrvanToolTip {
            visible: hover.hovered
            text: badge.look.label
        }
        Accessible.name: badge.look.label
    }
}
