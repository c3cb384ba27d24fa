import QtQuick
import QtQuick.Controls.Basic
import Qt.labs.qmlmodels
import Orvan

// One session's conversation: its rows in a list that builds only what is on screen, the
// thinking line after them, and the end kept in view as the conversation grows. A session shown
// lately keeps its list, hidden, so showing it again draws what was already made.
ListView {
    id: list

    required property var session // the SessionViewModel
    required property ConversationModel conversation
    required property bool current // the shown session's list, even while it has nothing to show

    objectName: current ? "conversationList" : "keptConversationList"
    model: list.conversation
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
                openFlags: list.conversation.nestedOpen // qmllint disable unqualified
                onReviewPlan: (planSummary) => list.session.reviewPlan(planSummary) // qmllint disable unqualified
            }
        }

        DelegateChoice {
            roleValue: "tool_group"
            Item {
                id: groupItem
                required property var group
                required property bool open
                required property string rowKey
                readonly property ConversationModel conversation: list.conversation // qmllint disable unqualified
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
                    onToggled: list.conversation.setOpen(debugItem.rowKey, !debugItem.open) // qmllint disable unqualified
                }
            }
        }
    }

    footer: Item {
        id: footerItem
        readonly property var session: list.session // qmllint disable unqualified
        width: ListView.view ? ListView.view.width : 0
        height: thinking.visible ? thinking.implicitHeight : 0
        ThinkingIndicator {
            id: thinking
            width: parent.width
            visible: footerItem.session.thinking
            startedAt: footerItem.session.thinkingStartedAt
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
        const jump = list.jumpPending
        list.jumpPending = false
        list.followEnd(jump)
    }
    Connections {
        target: list.session
        enabled: list.current
        function onFollowEnd(jump) {
            // A session just opened goes straight to its end; growth glides there.
            list.jumpPending = list.jumpPending || jump
            Qt.callLater(list.settleEnd) // qmllint disable type
        }
    }
}
