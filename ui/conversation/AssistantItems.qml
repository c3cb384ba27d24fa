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
                    width: column.width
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
                    width: column.width
                    implicitHeight: callRow.implicitHeight
                    ToolCallRow {
                        id: callRow
                        width: parent.width
                        call: callItem.view
                        open: callItem.open
                        onToggled: column.items.setOpen(callItem.itemKey, !callItem.open)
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
                    width: column.width
                    implicitHeight: groupRow.implicitHeight
                    ToolGroupRow {
                        id: groupRow
                        width: parent.width
                        group: groupItem.view
                        open: groupItem.open
                        openFlags: column.openFlags
                        onToggled: column.items.setOpen(groupItem.itemKey, !groupItem.open)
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
                    width: column.width
                    implicitHeight: card.implicitHeight
                    SubAgentCard {
                        id: card
                        width: parent.width
                        card: cardItem.view
                        open: cardItem.open
                        openFlags: column.openFlags
                        onToggled: column.items.setOpen(cardItem.itemKey, !cardItem.open)
                    }
                }
            }

            DelegateChoice {
                roleValue: "planMarker"
                Item {
                    width: column.width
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
                    width: column.width
                    implicitHeight: plan.implicitHeight
                    PlanCard {
                        id: plan
                        width: parent.width
                        planText: planItem.view.planText
                        planSummary: planItem.view.planSummary
                        working: planItem.view.working
                        pendingText: planItem.view.pendingText
                        onReviewPlan: column.reviewPlan(planItem.view.planSummary)
                    }
                }
            }
        }
    }
}
