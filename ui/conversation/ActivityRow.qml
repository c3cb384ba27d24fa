import QtQuick
import Orvan

// The look the thinking and activity lines share: a small turning ring and muted italic text.
Row {
    property alias text: label.text

    spacing: Theme.space2

    SegmentRing {
        size: 12
        ringColor: Theme.withAlpha(Theme.accent, 0.4)
        anchors.verticalCenter: parent.verticalCenter
    }

    Text {
        id: label
        objectName: "activityText"
        font.pixelSize: Theme.fontBody
        font.italic: true
        color: Theme.textMuted
    }
}
