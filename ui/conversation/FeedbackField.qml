import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The optional feedback of the edit and write prompts. Enter approves.
TextField {
    id: field

    required property PermissionPromptController controller

    objectName: "feedbackField"
    text: controller.feedbackText
    onTextEdited: controller.feedbackText = text
    placeholderText: "Optional feedback..."
    placeholderTextColor: Theme.withAlpha(Theme.textMuted, 0.5)
    color: Theme.text
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontBody
    leftPadding: Theme.space3
    rightPadding: Theme.space3
    topPadding: Theme.space1_5
    bottomPadding: Theme.space1_5
    selectByMouse: true
    background: Rectangle {
        radius: 6
        color: Theme.bg
        border.width: 1
        border.color: field.activeFocus ? Theme.withAlpha(Theme.accent, 0.5) : Theme.border
    }

    Keys.onPressed: function (event) {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                && !(event.modifiers & Qt.ShiftModifier)) {
            event.accepted = true
            field.controller.approveWithFeedback()
        }
    }
}
