import QtQuick
import Qt.labs.qmlmodels
import Orvan

// The items of one assistant message, in order. Open rows are remembered by the model, so a row
// scrolled away and back keeps its state.
Column {
    id: column

    property var items: null
    // The open flags of rows inside rows, kept by the conversation.
    property OpenFlags openFlags: OpenFlags {}
    signal reviewPlan(string planSummary)

    Repeater {
        model: column.items

        delegate: DelegateChooser {
            role: "kind"

            DelegateChoice {
                roleValue: "markdown"
                Item {
                    required property string text
                    required property bool cursor
                    width: parent ? parent.width : 0
                    implicitHeight: markdown.implicitHeight
                    StreamingText {
                        id: markdown
                        width: parent.width
                        text: parent.text
                        cursor: parent.cursor
                    }
                }
            }

            DelegateChoice {
                roleValue: "toolCall"
                Item {
                    id: callItem
                    required property var view
                    required property bool open
                    required property string itemKey
                    readonly property AssistantItems owner: column // qmllint disable unqualified
                    width: owner.width
                    implicitHeight: callRow.implicitHeight
                    ToolCallRow {
                        id: callRow
                        width: parent.width
                        call: callItem.view
                        open: callItem.open
                        onToggled: callItem.owner.items.setOpen(callItem.itemKey, !callItem.open)
                    }
                }
            }

            DelegateChoice {
                roleValue: "group"
                Item {
                    id: groupItem
                    required property var view
                    required property bool open
                    required property string itemKey
                    readonly property AssistantItems owner: column // qmllint disable unqualified
                    width: owner.width
                    implicitHeight: groupRow.implicitHeight
                    ToolGroupRow {
                        id: groupRow
                        width: parent.width
                        group: groupItem.view
                        open: groupItem.open
                        openFlags: groupItem.owner.openFlags
                        onToggled: groupItem.owner.items.setOpen(groupItem.itemKey, !groupItem.open)
                    }
                }
            }

            DelegateChoice {
                roleValue: "subAgent"
                Item {
                    id: cardItem
                    required property var view
                    required property bool open
                    required property string itemKey
                    readonly property AssistantItems owner: column // qmllint disable unqualified
                    width: owner.width
                    implicitHeight: card.implicitHeight
                    SubAgentCard {
                        id: card
                        width: parent.width
                        card: cardItem.view
                        open: cardItem.open
                        openFlags: cardItem.owner.openFlags
                        onToggled: cardItem.owner.items.setOpen(cardItem.itemKey, !cardItem.open)
                    }
                }
            }

            DelegateChoice {
                roleValue: "planMarker"
                Item {
                    width: parent ? parent.width : 0
                    implicitHeight: marker.implicitHeight
                    PlanModeMarker {
                        id: marker
                        width: parent.width
                    }
                }
            }

            DelegateChoice {
                roleValue: "planCard"
                Item {
                    id: planItem
                    required property var view
                    readonly property AssistantItems owner: column // qmllint disable unqualified
                    width: owner.width
                    implicitHeight: plan.implicitHeight
                    PlanCard {
                        id: plan
                        width: parent.width
                        planText: planItem.view.planText
                        planSummary: planItem.view.planSummary
                        working: planItem.view.working
                        pendingText: planItem.view.pendingText
                        onReviewPlan: planItem.owner.reviewPlan(planItem.view.planSummary)
                    }
                }
            }
        }
    }
}
