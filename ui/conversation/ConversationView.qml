import QtQuick
import QtQuick.Controls.Basic
import Qt.labs.qmlmodels
import Orvan

// A session's conversation: its rows in a list that builds only what is on screen, the thinking
// line after them, and the end kept in view as the conversation grows.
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

    ListView {
        id: list
        objectName: "conversationList"
        anchors.fill: parent
        visible: !view.session.empty
        model: view.session.conversation
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 1200
        ScrollBar.vertical: OrvanScrollBar {}

        delegate: DelegateChooser {
            role: "kind"

            DelegateChoice {
                roleValue: "message"
                MessageRow {
                    width: ListView.view.width
                    openFlags: view.session.conversation.nestedOpen // qmllint disable unqualified
                    onReviewPlan: (planSummary) => view.session.reviewPlan(planSummary) // qmllint disable unqualified
                }
            }

            DelegateChoice {
                roleValue: "tool_group"
                Item {
                    id: groupItem
                    required property var group
                    required property bool open
                    required property string rowKey
                    readonly property ConversationModel conversation: view.session.conversation // qmllint disable unqualified
                    width: ListView.view.width
                    implicitHeight: groupRow.implicitHeight + 24
                    ToolGroupRow {
                        id: groupRow
                        x: 16
                        y: 12
                        width: parent.width - 32
                        group: groupItem.group
                        open: groupItem.open
                        openFlags: groupItem.conversation.nestedOpen
                        onToggled: groupItem.conversation.setOpen(groupItem.rowKey, !groupItem.open)
                    }
                }
            }

            DelegateChoice {
                roleValue: "debug"
                Item {
                    id: debugItem
                    required property bool debugSend
                    required property string debugLabel
                    required property string debugTime
                    required property string debugJson
                    required property bool open
                    required property string rowKey
                    width: ListView.view.width
                    implicitHeight: debugRow.implicitHeight
                    DebugEntryRow {
                        id: debugRow
                        width: parent.width
                        send: debugItem.debugSend
                        label: debugItem.debugLabel
                        time: debugItem.debugTime
                        json: debugItem.debugJson
                        open: debugItem.open
                        onToggled: view.session.conversation.setOpen(debugItem.rowKey, !debugItem.open) // qmllint disable unqualified
                    }
                }
            }
        }

        footer: Item {
            id: footerItem
            readonly property var session: view.session // qmllint disable unqualified
            width: ListView.view ? ListView.view.width : 0
            height: thinking.visible ? thinking.implicitHeight : 0
            ThinkingIndicator {
                id: thinking
                width: parent.width
                visible: footerItem.session.thinking
                startedAt: footerItem.session.thinkingStartedAt
            }
        }
    }

    NumberAnimation {
        id: glide
        target: list
        property: "contentY"
        duration: 200
        easing.type: Easing.OutCubic
        onFinished: list.positionViewAtEnd()
    }

    function followEnd(immediately) {
        if (immediately) {
            glide.stop()
            list.positionViewAtEnd()
            return
        }
        const end = Math.max(list.originY, list.originY + list.contentHeight - list.height)
        if (Math.abs(list.contentY - end) < 1)
            return
        glide.from = list.contentY
        glide.to = end
        glide.restart()
    }

    // Several requests in one turn are one move: a jump when any of them asked for one.
    property bool jumpPending: false
    function settleEnd() {
        const jump = view.jumpPending
        view.jumpPending = false
        view.followEnd(jump)
    }
    Connections {
        target: view.session
        function onFollowEnd(jump) {
            // A session just opened goes straight to its end; growth glides there.
            view.jumpPending = view.jumpPending || jump
            Qt.callLater(view.settleEnd) // qmllint disable type
        }
    }
}
