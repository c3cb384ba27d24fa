import QtQuick
import Orvan

// Claude wants to edit a file: the change as a line diff, optional feedback, three choices.
PromptFrame {
    id: edit

    required property PermissionPromptController controller

    objectName: "editPrompt"

    Column {
        width: parent.width
        spacing: Theme.space2

        PromptTitle {
            width: parent.width
            text: "Edit"
            path: edit.controller.filePath
            replaceAll: edit.controller.replaceAll
        }
        LinesBox {
            width: parent.width
            controller: edit.controller
        }
        FeedbackField {
            width: parent.width
            controller: edit.controller
        }
        Row {
            spacing: Theme.space2
            OrvanButton {
                objectName: "approveButton"
                text: "Approve"
                variant: "primary"
                size: "sm"
                focusPolicy: Qt.NoFocus
                onClicked: edit.controller.approveEdit()
            }
            OrvanButton {
                objectName: "approveAllButton"
                text: "Approve All Edits"
                variant: "secondary"
                size: "sm"
                focusPolicy: Qt.NoFocus
                onClicked: edit.controller.approveAllEdits()
            }
            OrvanButton {
                objectName: "denyButton"
                text: "Deny"
                variant: "danger"
                size: "sm"
                focusPolicy: Qt.NoFocus
                onClicked: edit.controller.denyChange()
            }
        }
    }
}
