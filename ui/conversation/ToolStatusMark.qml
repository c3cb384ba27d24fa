import QtQuick
import QtQuick.Controls.Basic
import Orvan

// How far a tool call has come: a spinning ring while it runs, then "✓" or "✕"; "–" when the
// session stopped working before it answered. Its tooltip names the state.
Item {
    id: mark

    property string status: "running" // "running", "done", "error" or "stopped"
    property string label: status === "running" ? "Running" : status === "error" ? "Error"
                         : status === "stopped" ? "Stopped" : "Done"
    property color ringColor: Theme.withAlpha(Theme.accent, 0.5)
    property color segmentColor: Theme.accent
    readonly property string shownText: status === "running" ? "" : status === "error" ? "✕"
                                      : status === "stopped" ? "–" : "✓"

    implicitWidth: 12
    implicitHeight: 12
    Accessible.name: label

    SegmentRing {
        anchors.centerIn: parent
        visible: mark.status === "running"
        size: 12
        ringColor: mark.ringColor
        segmentColor: mark.segmentColor
    }

    Text {
        anchors.centerIn: parent
        visible: mark.status !== "running"
        text: mark.shownText
        color: mark.status === "error" ? Theme.error
             : mark.status === "stopped" ? Theme.textMuted : Theme.success
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
    }

    HoverHandler { id: hover }
    OrvanToolTip {
        visible: hover.hovered
        text: mark.label
    }
}
