import QtQuick
import Orvan

// A word for the work under way, changed every ten seconds; a new appearance starts afresh.
Item {
    id: activity

    property string word: ConversationTexts.nextActivityWord("")

    objectName: "activityLine"
    implicitHeight: line.implicitHeight + 24

    Timer {
        interval: 10000
        repeat: true
        running: activity.visible
        onTriggered: activity.word = ConversationTexts.nextActivityWord(activity.word)
    }

    ActivityRow {
        id: line
        x: 16
        y: 12
        text: activity.word + "..."
    }
}
