import QtQuick
import Orvan

// A 14 px icon in a small rounded button, muted until hovered; optionally a count badge at its
// top-right corner and a spinning ring in place of the icon while busy.
Rectangle {
    id: button

    property string icon
    property string tip
    property int badge: 0
    property bool busy: false
    property color hoverColor: Theme.text
    signal clicked()

    width: 22
    height: 22
    radius: 4
    color: hover.hovered && enabled ? Theme.surfaceHover : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: tip

    HoverHandler { id: hover }
    OrvanToolTip {
        visible: hover.hovered && button.tip !== ""
        text: button.tip
    }
    MouseArea {
        anchors.fill: parent
        enabled: button.enabled
        onClicked: button.clicked()
    }
    GitIcon {
        anchors.centerIn: parent
        visible: !button.busy
        name: button.icon
        color: hover.hovered && button.enabled ? button.hoverColor : Theme.textMuted
    }
    Spinner {
        anchors.centerIn: parent
        visible: button.busy
        size: 14
        color: Theme.textMuted
    }
    Rectangle {
        objectName: button.objectName + "Badge"
        visible: button.badge > 0
        x: parent.width - width + 4
        y: -4
        width: Math.max(14, badgeText.implicitWidth + 6)
        height: 14
        radius: 7
        color: Theme.accent
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: button.badge
            color: "black"
            font.pixelSize: 9
            font.bold: true
        }
    }
}
