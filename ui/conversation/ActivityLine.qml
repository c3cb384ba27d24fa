import QtQuick
import Orvan

// A word for the work under way, changed every ten seconds; a new appearance starts afresh.
// While the CLI waits to retry a failed call, the retry says so instead.
Item {
    id: activity

    property string word: ConversationTexts.nextActivityWord("")
    property string retryText: ""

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
        text: activity.retryText !== "" ? activity.retryText : activity.word + "..."
    }
}
