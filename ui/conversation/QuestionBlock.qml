import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The current question: its text, its options and an Other row with a text input.
Column {
    id: block

    required property PermissionPromptController controller
    required property int questionIndex
    required property var question // a PromptQuestion

    readonly property bool multi: !!question.multiSelect

    spacing: Theme.space0_5

    Text {
        objectName: "questionText"
        width: parent.width
        bottomPadding: Theme.space1
        text: block.question.question || ""
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.text
    }

    Repeater {
        model: block.controller.options

        OptionRow {
            id: optionRow
            required label
            required description
            required selected
            required property int index
            readonly property QuestionBlock questionBlock: block // qmllint disable unqualified

            objectName: "option_" + questionBlock.questionIndex + "_" + index
            width: questionBlock.width
            multi: questionBlock.multi
            onClicked: optionRow.questionBlock.controller.clickOption(optionRow.label)
        }
    }

    OptionRow {
        id: other
        objectName: "otherRow_" + block.questionIndex
        width: block.width
        multi: block.multi
        selected: block.controller.otherSelected
        label: "Other"
        onClicked: block.controller.clickOther()

        TextField {
            id: otherInput
            objectName: "otherInput_" + block.questionIndex
            width: parent.width
            text: block.controller.otherText
            onTextEdited: block.controller.otherText = text
            placeholderText: "Type your answer..."
            placeholderTextColor: Theme.textMuted
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            leftPadding: Theme.space2
            rightPadding: Theme.space2
            topPadding: Theme.space0_5
            bottomPadding: Theme.space0_5
            selectByMouse: true
            background: Rectangle {
                radius: 4
                color: Theme.surface
                border.width: 1
                border.color: otherInput.activeFocus ? Theme.accent : Theme.border
            }
        }
    }
}
