import QtQuick
import Orvan

// The shown session's conversation, or the hint of an empty one. Each session shown lately keeps
// a list of its own; only the shown session's is visible.
Item {
    id: view

    required property var session // a SessionViewModel

    objectName: "conversationView"

    Text {
        objectName: "emptyConversation"
        anchors.centerIn: parent
        visible: view.session.empty
        text: "Start a conversation below"
        font.pixelSize: Theme.fontBody
        color: Theme.textMuted
    }

    Repeater {
        model: view.session.conversations
        ConversationList {
            required property ConversationModel modelData
            anchors.fill: parent
            session: view.session // qmllint disable unqualified
            conversation: modelData
            current: modelData === view.session.conversation // qmllint disable unqualified
            visible: current && !view.session.empty // qmllint disable unqualified
        }
    }
}
