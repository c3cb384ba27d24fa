import QtQuick
import Orvan

// Claude wants to write a file: its lines, numbered, optional feedback, two choices.
PromptFrame {
    id: write

    required property PermissionPromptController controller

    objectName: "writePrompt"

    Column {
        width: parent.width
        spacing: Theme.space2

        PromptTitle {
            width: parent.width
            text: "Write"
            path: write.controller.filePath
            note: write.controller.lineCountText
        }
        LinesBox {
            width: parent.width
            controller: write.controller
            numbered: true
        }
        FeedbackField {
            width: parent.width
            controller: write.controller
        }
        Row {
            spacing: Theme.space2
            OrvanButton {
                objectName: "allowButton"
                text: "Allow"
                variant: "primary"
                size: "sm"
                focusPolicy: Qt.NoFocus
                onClicked: write.controller.allowWrite()
            }
            OrvanButton {
                objectName: "denyButton"
                text: "Deny"
                variant: "danger"
                size: "sm"
                focusPolicy: Qt.NoFocus
                onClicked: write.controller.denyChange()
            }
        }
    }
}
