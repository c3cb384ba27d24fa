import QtQuick
import Orvan

// "Thinking for 12s..." with a turning ring, counted from when thinking began.
Item {
    id: indicator

    property double startedAt: 0
    property double now: Date.now()

    objectName: "thinkingIndicator"
    implicitHeight: line.implicitHeight + 24

    onStartedAtChanged: now = Date.now()

    Timer {
        interval: 1000
        repeat: true
        running: indicator.visible
        onTriggered: indicator.now = Date.now()
    }

    ActivityRow {
        id: line
        x: 16
        y: 12
        width: indicator.width - 32
        text: ConversationTexts.thinking(indicator.startedAt, indicator.now)
    }
}
